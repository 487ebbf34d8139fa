#include "http/message.h"

#include <gtest/gtest.h>

namespace orvane::local::http {
namespace {

TEST(PercentDecode, DecodesAndRefusesBadEscapes) {
  struct Case {
    const char* in;
    bool plus_space;
    std::optional<std::string> out;
  } cases[] = {
      {"a%20b", false, "a b"},          {"a+b", false, "a+b"},         {"a+b", true, "a b"},
      {"%C3%A7", false, "\xC3\xA7"},    {"%2e%2E", false, ".."},       {"100%", false, std::nullopt},
      {"%4", false, std::nullopt},      {"%g0", false, std::nullopt},  {"a%00b", false, std::nullopt},
      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus_space), c.out) << c.in;
}

TEST(Query, FindsDecodedParameters) {
  EXPECT_EQ(query_param("grant_type=refresh_token", "grant_type"), "refresh_token");
  EXPECT_EQ(query_param("t=1&download=Orvane-Dezi-instalador.exe", "download"), "Orvane-Dezi-instalador.exe");
  EXPECT_EQ(query_param("download", "download"), "");
  EXPECT_EQ(query_param("a=1&&b=%zz&c=3", "c"), "3");
  EXPECT_EQ(query_param("a=1", "b"), std::nullopt);
}

}  // namespace
}  // namespace orvane::local::http
