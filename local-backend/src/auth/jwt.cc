/*
 * Encodes, signs and checks HS256 JSON Web Tokens with libsodium, using unpadded base64url for
 * each part and HMAC-SHA256 over "header.payload" with the shared secret. verify_jwt checks shape,
 * algorithm, signature and then expiry, and stops at the first failure with a JwtError that
 * jwt_error_message turns into refusal text.
 */
#include "auth/jwt.h"

#include <sodium.h>

#include <chrono>

#include "util/json.h"

namespace orvane::local::auth {

std::string base64url_encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts a terminating NUL; cutting at the first NUL leaves only the text, so
  // 3 bytes become 4 characters.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // Decoding never yields more bytes than input characters, so text.size() is room enough; len
  // then gives the real size.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are ignored, and text the decoder stops short of counts as failure, so junk
  // after a valid prefix is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

namespace {
std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()),
                                data.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return std::string(reinterpret_cast<char*>(mac), sizeof mac);
}
}  // namespace

std::string sign_jwt(const nlohmann::json& claims, std::string_view secret) {
  // The header never changes, so it is encoded once and reused.
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string input = header + "." + base64url_encode(claims.dump());
  return input + "." + base64url_encode(hmac_sha256(secret, input));
}

JwtResult verify_jwt(std::string_view token, std::string_view secret, std::int64_t now) {
  JwtResult r;
  auto d1 = token.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
  // Exactly two dots are allowed; fewer dots, or a third dot, is malformed.
  if (d1 == std::string_view::npos || d2 == std::string_view::npos ||
      token.find('.', d2 + 1) != std::string_view::npos) {
    r.error = JwtError::malformed;
    return r;
  }
  auto header_text = base64url_decode(token.substr(0, d1));
  auto payload_text = base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
  auto signature = base64url_decode(token.substr(d2 + 1));
  if (!header_text || !payload_text || !signature) {
    r.error = JwtError::malformed;
    return r;
  }
  auto header = json_text::parse(*header_text);
  if (!header.is_object()) {
    r.error = JwtError::malformed;
    return r;
  }
  auto alg = header.find("alg");
  if (alg == header.end() || !alg->is_string() || *alg != "HS256") {
    r.error = JwtError::unsupported_algorithm;
    return r;
  }
  // The MAC covers the received encoded text up to the second dot, not re-serialised JSON, and it
  // is checked before the payload is parsed.
  std::string expected = hmac_sha256(secret, token.substr(0, d2));
  // Constant-time comparison. The size test comes first because sodium_memcmp compares a fixed
  // length.
  if (signature->size() != expected.size() ||
      sodium_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
    r.error = JwtError::bad_signature;
    return r;
  }
  auto claims = json_text::parse(*payload_text);
  if (!claims.is_object()) {
    r.error = JwtError::malformed;
    return r;
  }
  auto exp = claims.find("exp");
  if (exp != claims.end()) {
    // exp is optional. When present it must be a number strictly after now, so exp equal to now
    // already counts as expired, as does a non-numeric exp.
    if (!exp->is_number() || exp->get<double>() <= static_cast<double>(now)) {
      r.error = JwtError::expired;
      return r;
    }
  }
  r.claims = std::move(claims);
  r.payload = std::move(*payload_text);
  return r;
}

std::string_view jwt_error_message(JwtError error) {
  switch (error) {
    case JwtError::none:
      return "";
    case JwtError::malformed:
      return "JWT invalid: malformed token";
    case JwtError::unsupported_algorithm:
      return "JWT invalid: unsupported algorithm";
    case JwtError::bad_signature:
      return "JWT invalid: signature mismatch";
    case JwtError::expired:
      return "JWT expired";
  }
  return "JWT invalid";
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace orvane::local::auth
