#include "platform/http_client.h"

#include <libsoup/soup.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "platform/fits_in_memory.h"
#include "platform/glib_owned.h"

namespace orvane::host::platform {
namespace {

using glib::ErrorRef;
using glib::ObjectRef;
using glib::TextRef;

constexpr int kMaxRedirects = 10;
constexpr std::size_t kPieceSize = 64 * 1024;

bool is_redirect(guint status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool has_scheme(const std::string& url, const char* scheme) {
  TextRef found(g_uri_parse_scheme(url.c_str()));
  return found && g_ascii_strcasecmp(found.get(), scheme) == 0;
}

HttpResult failure(long status, std::string error) { return {status, std::move(error)}; }

// Cancels the transfer when the wait it is in outlasts its limit. libsoup's
// own time-out counts whole seconds and leaves the name lookup out.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(GCancellable* cancellable)
      : cancellable_(cancellable), thread_([this] { watch(); }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Starts a wait of at most `limit`; `what` names it should it run out.
  void arm(const char* what, std::chrono::milliseconds limit) {
    arm_until(what, limit, Clock::now() + limit);
  }
  // Starts a wait that ends at `due`, reported as `what` and `shown`.
  void arm_until(const char* what, std::chrono::milliseconds shown, Clock::time_point due) {
    what_ = what;
    limit_ = shown;
    set(due);
  }
  // The time the sink takes is the caller's, not the server's.
  void disarm() { set(std::nullopt); }
  bool passed() const { return passed_; }
  // Which wait ran out, and how long it was.
  std::string expired_wait() const {
    return std::string(what_) + " " + std::to_string(limit_.count()) + " ms";
  }

 private:
  void set(std::optional<Clock::time_point> due) {
    {
      std::lock_guard lock(mu_);
      due_ = due;
    }
    changed_.notify_one();
  }

  void watch() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      // Waits for the instant it saw; a new one, or the stop, starts over.
      const std::optional<Clock::time_point> due = due_;
      auto changed = [&] { return stopping_ || due_ != due; };
      if (!due) {
        changed_.wait(lock, changed);
      } else if (!changed_.wait_until(lock, *due, changed)) {
        passed_ = true;
        g_cancellable_cancel(cancellable_);
        return;
      }
    }
  }

  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> due_;
  bool stopping_ = false;
  std::atomic<bool> passed_{false};
  const char* what_ = "";  // the caller's thread alone arms and reads these
  std::chrono::milliseconds limit_{0};
  std::thread thread_;  // last: starts once the rest exists
};

// A failed step: a limit that ran out, or the transport's own reason.
HttpResult step_failure(long status, const Deadline& deadline, const GError* error,
                        const char* otherwise) {
  if (deadline.passed()) return {status, deadline.expired_wait(), true};
  return failure(status, error ? error->message : otherwise);
}

// A session of its own for each request: the updater calls from its worker
// threads, and a session is used by one thread only.
std::variant<ObjectRef<SoupSession>, std::string> new_session(const std::string& ca_file) {
  ObjectRef<SoupSession> session(soup_session_new());
  // The body arrives as the server stores it: no compressed transfer, so the
  // announced length counts the bytes the sink receives.
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
  if (!ca_file.empty()) {
    GError* raw = nullptr;
    ObjectRef<GTlsDatabase> database(g_tls_file_database_new(ca_file.c_str(), &raw));
    ErrorRef error(raw);
    if (!database)
      return std::string("cannot read the certificate authority: ") + error.get()->message;
    soup_session_set_tls_database(session.get(), database.get());
  }
  return session;
}

}  // namespace

HttpResult HttpClient::get(const HttpGet& request, const Sink& sink) const {
  if (!has_scheme(request.url, "https") &&
      !(request.allow_plain_http && has_scheme(request.url, "http"))) {
    return failure(0, "protocol not allowed: " + request.url);
  }
  auto made = new_session(options_.ca_file);
  if (auto* err = std::get_if<std::string>(&made)) return failure(0, *err);
  ObjectRef<SoupSession> session = std::move(std::get<ObjectRef<SoupSession>>(made));
  ObjectRef<GCancellable> cancellable(g_cancellable_new());
  // Nothing thrown may leave for the caller's worker thread.
  std::optional<Deadline> watched;
  try {
    watched.emplace(cancellable.get());
  } catch (const std::system_error& e) {
    return failure(0, std::string("cannot time the request: ") + e.what());
  }
  Deadline& deadline = *watched;

  // Redirects are followed here rather than by the session, so that each one
  // is checked: only https may be redirected to.
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    ObjectRef<SoupMessage> message(soup_message_new("GET", url.c_str()));
    if (!message) return failure(0, "malformed address: " + url);
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* out = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : request.headers) {
      soup_message_headers_append(out, name.c_str(), value.c_str());
    }

    GError* raw = nullptr;
    deadline.arm("the server did not answer within", options_.connect_limit);
    ObjectRef<GInputStream> body(
        soup_session_send(session.get(), message.get(), cancellable.get(), &raw));
    deadline.disarm();
    ErrorRef error(raw);
    if (!body) return step_failure(0, deadline, error.get(), "the request failed");

    HttpResponseHead head;
    head.status = static_cast<long>(soup_message_get_status(message.get()));
    SoupMessageHeaders* in = soup_message_get_response_headers(message.get());
    if (is_redirect(static_cast<guint>(head.status))) {
      const char* location = soup_message_headers_get_one(in, "Location");
      if (location) {
        if (redirects == kMaxRedirects) return failure(head.status, "too many redirects");
        GError* raw_resolve = nullptr;
        TextRef next(g_uri_resolve_relative(url.c_str(), location, G_URI_FLAGS_NONE, &raw_resolve));
        ErrorRef resolve_error(raw_resolve);
        if (!next) return failure(head.status, "malformed redirect: " + std::string(location));
        url = next.get();
        if (!has_scheme(url, "https")) return failure(head.status, "redirect not allowed: " + url);
        continue;
      }
    }
    if (soup_message_headers_get_encoding(in) == SOUP_ENCODING_CONTENT_LENGTH) {
      head.content_length = static_cast<uint64_t>(soup_message_headers_get_content_length(in));
    }

    std::vector<uint8_t> piece(kPieceSize);
    const bool paced = options_.min_bytes_per_window > 0 && options_.pace_window.count() > 0;
    const std::string slow = "the body arrived slower than " +
                             std::to_string(options_.min_bytes_per_window) + " bytes per";
    Deadline::Clock::time_point window_start = Deadline::Clock::now();
    uint64_t window_bytes = 0;
    for (;;) {
      const auto now = Deadline::Clock::now();
      const auto window_end = window_start + options_.pace_window;
      if (paced && window_bytes < options_.min_bytes_per_window &&
          window_end < now + options_.idle_limit) {
        // The window runs out first unless enough arrives.
        deadline.arm_until(slow.c_str(), options_.pace_window, window_end);
      } else {
        deadline.arm("the server fell silent for", options_.idle_limit);
      }
      GError* raw_read = nullptr;
      const gssize n =
          g_input_stream_read(body.get(), piece.data(), piece.size(), cancellable.get(), &raw_read);
      deadline.disarm();
      ErrorRef read_error(raw_read);
      if (n < 0) return step_failure(head.status, deadline, read_error.get(), "read failed");
      if (n == 0) break;
      window_bytes += static_cast<uint64_t>(n);
      const auto read_at = Deadline::Clock::now();
      if (paced && read_at >= window_end) {
        if (window_bytes < options_.min_bytes_per_window)
          return {head.status, slow + " " + std::to_string(options_.pace_window.count()) + " ms",
                  true};
        window_start = read_at;
        window_bytes = 0;
      }
      if (!sink(head, std::span<const uint8_t>(piece.data(), static_cast<std::size_t>(n)))) {
        return failure(head.status, "transfer stopped");
      }
      // The time the sink takes is the caller's, not the server's.
      window_start += Deadline::Clock::now() - read_at;
    }
    return {head.status, std::nullopt};
  }
}

HttpResult HttpClient::get_all(const HttpGet& request, std::string& body,
                               std::size_t max_bytes) const {
  const std::string too_long = "the answer is longer than " + std::to_string(max_bytes) + " bytes";
  std::optional<std::string> stopped;
  std::size_t received = 0;
  HttpResult r = get(request, [&](const HttpResponseHead& head, std::span<const uint8_t> piece) {
    if ((head.content_length && *head.content_length > max_bytes) ||
        piece.size() > max_bytes - received) {
      stopped = too_long;
      return false;
    }
    if (!fits_in_memory(
            [&] { body.append(reinterpret_cast<const char*>(piece.data()), piece.size()); })) {
      stopped = "the answer does not fit in memory";
      return false;
    }
    received += piece.size();
    return true;
  });
  if (stopped) r.error = stopped;
  return r;
}

}  // namespace orvane::host::platform
