/*
 * Tests sign_jwt and verify_jwt with a shared secret and an explicit current time. The cases cover
 * the claims round trip, a token made by another signer, and the JwtError each kind of bad token
 * maps to.
 */
#include "auth/jwt.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace orvane::local::auth {
namespace {

const std::string kSecret = "a-secret-of-at-least-thirty-two-characters";

TEST(Jwt, SignedTokenVerifiesWithItsClaims) {
  ASSERT_GE(sodium_init(), 0);
  auto token = sign_jwt({{"sub", "u1"}, {"role", "authenticated"}, {"exp", 2000}}, kSecret);
  // now 1000 is before exp 2000, so the token is still valid.
  auto r = verify_jwt(token, kSecret, 1000);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.claims["sub"], "u1");
  EXPECT_EQ(nlohmann::json::parse(r.payload)["role"], "authenticated");
}

// A token made by another implementation (Node's crypto, as scripts/config.mjs
// signs the API keys) verifies here byte for byte.
TEST(Jwt, VerifiesTokensSignedElsewhere) {
  const std::string token =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoiYW5vbiJ9."
      "DKYv_tlj-Zl2f11sOqhgGcicZm8lmFZzMeoXDzDVbAk";
  auto r = verify_jwt(token, "secret", 0);
  EXPECT_EQ(r.error, JwtError::none);
  EXPECT_EQ(r.claims["role"], "anon");
}

TEST(Jwt, RefusesWhatShouldNotPass) {
  auto good = sign_jwt({{"role", "anon"}, {"exp", 2000}}, kSecret);
  // The header names alg none and the signature is empty. This must be refused as an unsupported
  // algorithm, not accepted unsigned.
  auto none_alg = base64url_encode(R"({"alg":"none"})") + "." +
                  base64url_encode(R"({"role":"service_role"})") + ".";
  auto tampered = good;
  // Flips the low bit of the payload's second character, so the signature no longer matches.
  tampered[good.find('.') + 2] ^= 1;
  struct Case {
    std::string name, token, secret;
    std::int64_t now;
    JwtError expected;
  } cases[] = {
      {"expired", good, kSecret, 2000, JwtError::expired},
      {"other secret", good, "another-secret-another-secret-xx", 1000, JwtError::bad_signature},
      {"tampered payload", tampered, kSecret, 1000, JwtError::bad_signature},
      {"alg none", none_alg, kSecret, 1000, JwtError::unsupported_algorithm},
      {"two parts", "abc.def", kSecret, 1000, JwtError::malformed},
      {"four parts", good + ".x", kSecret, 1000, JwtError::malformed},
      {"not base64", "a*b.c*d.e*f", kSecret, 1000, JwtError::malformed},
      {"empty", "", kSecret, 1000, JwtError::malformed},
  };
  for (const auto& c : cases) {
    auto r = verify_jwt(c.token, c.secret, c.now);
    // When now equals exp the token counts as expired; the first case uses 2000 for both.
    EXPECT_EQ(r.error, c.expected) << c.name;
    EXPECT_FALSE(r.ok()) << c.name;
    // Every error's message mentions JWT.
    EXPECT_NE(std::string(jwt_error_message(r.error)).find("JWT"), std::string::npos) << c.name;
  }
}

TEST(Jwt, NonNumericExpiryIsExpired) {
  auto token = sign_jwt({{"exp", "tomorrow"}}, kSecret);
  // An exp that is not a number is treated as expired, not as having no expiry.
  EXPECT_EQ(verify_jwt(token, kSecret, 1).error, JwtError::expired);
}

}  // namespace
}  // namespace orvane::local::auth
