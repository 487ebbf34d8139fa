/*
 * Tests query_param's lookup of decoded parameters, and loopback_host's check that a Host value
 * names this machine.
 */
#include "http/message.h"

#include <gtest/gtest.h>

namespace orvane::local::http {
namespace {

TEST(Query, FindsDecodedParameters) {
  EXPECT_EQ(query_param("grant_type=refresh_token", "grant_type"), "refresh_token");
  EXPECT_EQ(query_param("t=1&download=Orvane-Dezi-instalador.exe", "download"),
            "Orvane-Dezi-instalador.exe");
  // A key without '=' is present with an empty value. An absent key gives nullopt instead.
  EXPECT_EQ(query_param("download", "download"), "");
  // Empty pairs, and a malformed escape in another pair's value, do not stop the search.
  EXPECT_EQ(query_param("a=1&&b=%zz&c=3", "c"), "3");
  EXPECT_EQ(query_param("a=1", "b"), std::nullopt);
}

TEST(LoopbackHost, NamesOnlyThisMachine) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:54321", true},
      {"localhost", true},
      {"LocalHost:4173", true},
      {"[::1]", true},
      {"[::1]:54321", true},
      {"", false},
      {"rebind.evil.example:54321", false},
      {"localhost.evil.example", false},
      {"127.0.0.1.nip.example", false},
      {"evil.localhost", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:80x", false},
      {"127.0.0.1:1:2", false},
      {"[::1]x", false},
      {"[::1", false},
      {"0.0.0.0", false},
      {"192.168.0.10:54321", false},
  };
  // Only the exact loopback names pass, with an optional all-digit port. Names that merely contain
  // them, empty ports and trailing text are refused.
  for (const auto& c : cases) EXPECT_EQ(loopback_host(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace orvane::local::http
