/*
 * Applies the sign-in code rules with libsodium. It draws a code, reduces (address, code) to a
 * keyed hex digest, normalises addresses, judges a typed digest against the stored one, and turns
 * the age of a window's oldest counted event into seconds to wait.
 */
#include "auth/otp.h"

#include <sodium.h>

#include <cmath>

#include "util/text.h"

namespace orvane::local::auth {

std::string new_code() {
  // randombytes_uniform draws 0..999999 without modulo bias, and the zero padding makes 42 into
  // "000042".
  std::uint32_t n = randombytes_uniform(1'000'000);
  std::string s = std::to_string(n);
  return std::string(6 - s.size(), '0') + s;
}

std::string code_digest(std::string_view secret, std::string_view email, std::string_view code) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(secret.data()),
                              secret.size());
  static const unsigned char tag[] = "sign-in-code";
  // sizeof tag counts the literal's terminating NUL, so that zero byte is hashed too.
  crypto_auth_hmacsha256_update(&st, tag, sizeof tag);
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(email.data()),
                                email.size());
  // A zero byte between address and code keeps different pairs from feeding the same bytes; a
  // normalised address cannot contain one.
  static const unsigned char sep = 0;
  crypto_auth_hmacsha256_update(&st, &sep, 1);
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(code.data()),
                                code.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return text::hex(std::string_view(reinterpret_cast<const char*>(mac), sizeof mac));
}

std::optional<std::string> normalize_email(std::string_view email) {
  email = text::trim(email, " \t\n\r");
  if (email.empty() || email.size() > 254) return std::nullopt;
  auto at = email.find('@');
  // Exactly one '@', with text on both sides of it.
  if (at == 0 || at == std::string_view::npos || at != email.rfind('@') || at + 1 >= email.size())
    return std::nullopt;
  std::string out;
  for (char c : email) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '<' || c == '>' || c == ',' ||
        c == ';' || c == '"' || c == '\\')
      return std::nullopt;
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (out.find('.', at + 1) == std::string::npos) return std::nullopt;
  return out;
}

CodeVerdict judge_code(const std::optional<StoredCode>& stored, std::string_view typed_digest) {
  if (!stored || stored->expired || stored->attempts >= kCodeMaxAttempts)
    return CodeVerdict::expired;
  if (stored->digest.size() == typed_digest.size() &&
      sodium_memcmp(stored->digest.data(), typed_digest.data(), typed_digest.size()) == 0)
    return CodeVerdict::accepted;
  // The wrong try that brings the count to kCodeMaxAttempts kills the code: after 4 earlier wrong
  // tries, the fifth is killed.
  return stored->attempts + 1 >= kCodeMaxAttempts ? CodeVerdict::killed : CodeVerdict::wrong;
}

std::int64_t wait_seconds(std::optional<double> age_of_oldest_counted,
                          std::int64_t window_seconds) {
  if (!age_of_oldest_counted || window_seconds <= 0) return 0;
  double left = static_cast<double>(window_seconds) - *age_of_oldest_counted;
  // Rounded up so a caller never retries early: in a 3600-second window with the oldest event
  // 3599.2 s ago, 0.8 is left and 1 is reported.
  return left > 0 ? static_cast<std::int64_t>(std::ceil(left)) : 0;
}

}  // namespace orvane::local::auth
