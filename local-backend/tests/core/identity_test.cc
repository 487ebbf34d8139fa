/*
 * Tests identify, which takes a role from the request's apikey and Authorization headers. It
 * verifies them with one secret at a given time and returns either an Identity or a Refusal.
 * Tokens are signed here with sign_jwt, so each case sets its own claims.
 */
#include "auth/identity.h"

#include <gtest/gtest.h>

#include "auth/jwt.h"

namespace orvane::local::auth {
namespace {

const std::string kSecret = "a-secret-of-at-least-thirty-two-characters";

// Builds a request that carries only the given headers, in the given order.
http::Request with(std::vector<std::pair<std::string, std::string>> headers) {
  http::Request r;
  r.headers = std::move(headers);
  return r;
}

TEST(Identity, TheBearerTokenDecidesAndTheKeyStandsInWithoutOne) {
  auto anon = sign_jwt({{"role", "anon"}}, kSecret);
  auto service = sign_jwt({{"role", "service_role"}}, kSecret);
  auto user = sign_jwt({{"role", "authenticated"},
                        {"sub", "u-1"},
                        {"email", "Aluno@Example.com"},
                        {"session_id", "s-1"},
                        {"exp", 5000}},
                       kSecret);
  struct Case {
    const char* name;
    http::Request request;
    std::string role;
  } cases[] = {
      {"key only", with({{"apikey", anon}}), "anon"},
      {"key and user", with({{"apikey", anon}, {"authorization", "Bearer " + user}}),
       "authenticated"},
      {"key and the key as bearer", with({{"apikey", anon}, {"authorization", "Bearer " + anon}}),
       "anon"},
      {"service key as bearer", with({{"apikey", anon}, {"authorization", "bearer " + service}}),
       "service_role"},
      {"bearer without key", with({{"authorization", "Bearer " + user}}), "authenticated"},
  };
  // When both headers are present, the bearer token decides the role over the apikey. The scheme
  // word matches in either case, as the service case writes "bearer".
  for (auto& c : cases) {
    // 1000 is the current time passed in; the user token's exp of 5000 is still ahead of it.
    auto r = identify(c.request, kSecret, 1000);
    ASSERT_TRUE(std::holds_alternative<Identity>(r))
        << c.name << ": " << std::get<Refusal>(r).message;
    EXPECT_EQ(std::get<Identity>(r).role, c.role) << c.name;
  }
  auto u = std::get<Identity>(identify(with({{"authorization", "Bearer " + user}}), kSecret, 1000));
  EXPECT_TRUE(u.is_user());
  EXPECT_EQ(u.user_id, "u-1");
  // The email claim comes back lower-cased.
  EXPECT_EQ(u.email, "aluno@example.com");
  EXPECT_EQ(u.session_id, "s-1");
  // claims_json parses back to the token's own claims.
  EXPECT_EQ(nlohmann::json::parse(u.claims_json)["sub"], "u-1");
}

TEST(Identity, RefusesWithA401ThatNamesTheProblem) {
  auto anon = sign_jwt({{"role", "anon"}}, kSecret);
  // An exp of 10 has already passed at time 1000.
  auto expired = sign_jwt({{"role", "authenticated"}, {"sub", "u"}, {"exp", 10}}, kSecret);
  // This token is signed with a different secret, so its signature fails under kSecret.
  auto foreign = sign_jwt({{"role", "anon"}}, "another-secret-another-secret-xx");
  auto superuser = sign_jwt({{"role", "postgres"}}, kSecret);
  struct Case {
    const char* name;
    http::Request request;
    const char* message;
  } cases[] = {
      {"nothing", with({}), "No API key found in request"},
      {"foreign key", with({{"apikey", foreign}}), "Invalid API key"},
      {"expired user", with({{"apikey", anon}, {"authorization", "Bearer " + expired}}),
       "JWT expired"},
      {"garbage bearer", with({{"apikey", anon}, {"authorization", "Bearer x.y"}}),
       "JWT invalid: malformed token"},
      {"basic auth", with({{"authorization", "Basic dTpw"}}),
       "JWT invalid: the Authorization header is not a bearer token"},
      {"role outside the three", with({{"apikey", anon}, {"authorization", "Bearer " + superuser}}),
       "JWT role is not allowed"},
  };
  for (auto& c : cases) {
    auto r = identify(c.request, kSecret, 1000);
    // Every refusal is a 401 with an exact message. Here postgres, a role outside the three
    // accepted above, is refused.
    ASSERT_TRUE(std::holds_alternative<Refusal>(r)) << c.name;
    EXPECT_EQ(std::get<Refusal>(r).status, 401) << c.name;
    EXPECT_EQ(std::get<Refusal>(r).message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace orvane::local::auth
