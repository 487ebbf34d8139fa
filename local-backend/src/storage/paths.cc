/*
 * Checks object names and bucket ids, turns a raw URL path remainder into a decoded bucket and
 * name, and maps a bucket and name, and optionally a version, to the file under a root that holds
 * it. That file is named by the SHA-256 hex digest of bucket, a zero byte and name, so its path
 * never depends on the name's characters. The remaining helpers build download file names and
 * Content-Disposition values.
 */
#include "storage/paths.h"

#include <sodium.h>

#include <algorithm>

#include "util/text.h"

namespace orvane::local::storage {

bool valid_object_name(std::string_view name) {
  if (name.empty() || name.size() > 1024 || name.front() == '/') return false;
  std::size_t start = 0;
  // Walks each slash-separated segment; a doubled or trailing slash yields an empty segment and is
  // refused, e.g. "a/" ends with start == size and an empty seg.
  while (start <= name.size()) {
    auto slash = name.find('/', start);
    std::string_view seg = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Bytes of 0x80 and above pass here and are left to the UTF-8 check.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  return text::valid_utf8(name);
}

bool valid_bucket_id(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.'))
      return false;
  return id != "." && id != "..";
}

// Splits at the first raw slash before decoding, so the name keeps any further slashes, and an
// encoded "%2F" in the bucket part decodes to a slash that valid_bucket_id refuses.
std::optional<ObjectRef> parse_object_ref(std::string_view raw_path) {
  auto slash = raw_path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto bucket = text::percent_decode(raw_path.substr(0, slash));
  auto name = text::percent_decode(raw_path.substr(slash + 1));
  if (!bucket || !name || !valid_bucket_id(*bucket) || !valid_object_name(*name))
    return std::nullopt;
  return ObjectRef{std::move(*bucket), std::move(*name)};
}

std::filesystem::path object_file(const std::filesystem::path& root, std::string_view bucket,
                                  std::string_view name) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(bucket.data()),
                            bucket.size());
  // The zero byte keeps ("ab", "c") and ("a", "bc") from hashing the same input.
  static const unsigned char sep = 0;
  crypto_hash_sha256_update(&st, &sep, 1);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(name.data()), name.size());
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, h);
  std::string hex = text::hex(std::string_view(reinterpret_cast<const char*>(h), sizeof h));
  // two levels of fan-out keep folders small
  return root / hex.substr(0, 2) / hex;
}

std::filesystem::path object_file(const std::filesystem::path& root, std::string_view bucket,
                                  std::string_view name, std::string_view version) {
  auto file = object_file(root, bucket, name);
  if (version.empty()) return file;
  // Up to 64 lower-case hex characters are appended as a suffix, e.g. "ab12" gives "<hex>.ab12";
  // any other version gets ".-" instead.
  bool hex = version.size() <= 64 && std::all_of(version.begin(), version.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
             });
  file += hex ? "." + std::string(version) : std::string(".-");
  return file;
}

std::string base_name(std::string_view name) {
  auto slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

std::string attachment_disposition(std::string_view file_name) {
  // A plain ASCII fallback plus the exact name in RFC 5987 form.
  std::string ascii, encoded;
  static const char* hex = "0123456789ABCDEF";
  // Plain bytes go to both forms; space and parentheses stay in the fallback but are
  // percent-encoded, e.g. "a b.pdf" gives "a b.pdf" and "a%20b.pdf". Other bytes, quotes and
  // backslashes included, become '_' in the fallback.
  for (unsigned char c : file_name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_' || c == '~';
    ascii.push_back(plain || c == ' ' || c == '(' || c == ')' ? static_cast<char>(c) : '_');
    if (plain) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 15]);
    }
  }
  // Each input byte adds one character, so this happens only for an empty file name.
  if (ascii.empty()) ascii = "download";
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace orvane::local::storage
