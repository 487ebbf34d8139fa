#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orvane::host::platform {
namespace {

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl;
  const HttpClient::Sink* sink;
  bool stopped = false;
};

HttpResponseHead head_of(CURL* curl) {
  HttpResponseHead head;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0)
    head.content_length = static_cast<uint64_t>(length);
  return head;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!(*t->sink)(head_of(t->curl), std::span(reinterpret_cast<const uint8_t*>(data), n))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

HttpResult HttpClient::get(const HttpGet& request, const Sink& sink) const {
  ensure_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {0, "could not start an HTTP transfer"};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers)
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));

  Transfer t{curl.get(), &sink};
  CURL* c = curl.get();
  const char* protocols = request.allow_plain_http ? "https,http" : "https";
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(c);
  HttpResult result;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  if (t.stopped) {
    result.error = "transfer stopped";
  } else if (rc != CURLE_OK) {
    result.error = curl_easy_strerror(rc);
  }
  return result;
}

HttpResult HttpClient::get_all(const HttpGet& request, std::string& body) const {
  return get(request, [&](const HttpResponseHead&, std::span<const uint8_t> piece) {
    body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return true;
  });
}

}  // namespace orvane::host::platform
