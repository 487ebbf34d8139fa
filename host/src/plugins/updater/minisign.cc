/*
 * Checks minisign signatures with libsodium. The configured public key and each signature arrive
 * as base64 of the whole minisign file, so base64 decodes that outer text, lines_of splits the
 * file, and each payload line is decoded again. minisign_verify checks the key id, then the
 * Ed25519 signature over the data or over its BLAKE2b digest, then the global signature over the
 * trusted comment. ensure_sodium runs inside base64, before any other libsodium call.
 */
#include "plugins/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace orvane::host::updater {
namespace {

// sodium_init runs once per process under call_once; if it fails the process aborts instead of
// going on with an uninitialised library.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();
  });
}

std::optional<std::vector<uint8_t>> base64(std::string_view text) {
  ensure_sodium();
  // Decoded base64 is never longer than its text, so the text's size is room enough.
  std::vector<uint8_t> out(text.size());
  size_t len = 0;
  const char* end = nullptr;
  // Whitespace is skipped; end must reach the text's end, so trailing non-base64 characters fail
  // instead of being silently dropped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Splits on newlines and drops one trailing carriage return per line; a text ending in a newline
// yields a final empty line, so "a\nb\n" gives "a", "b", "".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::variant<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto file = base64(text);
  if (!file) return std::string("the updater's public key is not valid base64");
  std::string_view file_text(reinterpret_cast<const char*>(file->data()), file->size());
  std::optional<std::vector<uint8_t>> raw;
  // The first non-empty line that is not the untrusted comment is taken as the key line; later
  // lines are ignored.
  for (const std::string& line : lines_of(file_text)) {
    if (line.empty() || line.starts_with("untrusted comment:")) continue;
    raw = base64(line);
    break;
  }
  // 42 bytes: the two algorithm bytes "Ed", an 8-byte key id and a 32-byte Ed25519 key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::string("the updater's public key is not a minisign public key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<std::string> minisign_verify(const MinisignPublicKey& key, std::string_view signature,
                                           std::span<const uint8_t> data) {
  auto file = base64(signature);
  if (!file) return std::string("the signature is not valid base64");
  std::vector<std::string> lines =
      lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrusted))
    return std::string("the signature is not a minisign signature");
  auto sig = base64(lines[1]);
  auto global = base64(lines[3]);
  // A signature line decodes to 74 bytes: two algorithm bytes, the 8-byte key id and a 64-byte
  // Ed25519 signature; the global signature is the bare 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return std::string("the signature is not a minisign signature");
  // With "ED" the signature covers the 64-byte BLAKE2b digest of the data; with "Ed" it covers the
  // data itself.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return std::string("unsupported signature algorithm");
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return std::string("the signature was made with another key");

  const uint8_t* ed = sig->data() + 10;
  int rc;
  if (prehashed) {
    uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(ed, digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(ed, data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return std::string("The signature verification failed");

  // The trusted comment is signed together with the signature itself.
  std::string_view comment = std::string_view(lines[2]).substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment text without its
  // prefix, so the comment cannot be swapped under a valid data signature.
  std::vector<uint8_t> signed_comment(ed, ed + 64);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::string("The signature verification failed: the trusted comment does not match");
  return std::nullopt;
}

}  // namespace orvane::host::updater
