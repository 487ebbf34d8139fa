#include "http/message.h"

#include <gtest/gtest.h>

namespace orvane::local::http {
namespace {

TEST(Query, FindsDecodedParameters) {
  EXPECT_EQ(query_param("grant_type=refresh_token", "grant_type"), "refresh_token");
  EXPECT_EQ(query_param("t=1&download=Orvane-Dezi-instalador.exe", "download"),
            "Orvane-Dezi-instalador.exe");
  EXPECT_EQ(query_param("download", "download"), "");
  EXPECT_EQ(query_param("a=1&&b=%zz&c=3", "c"), "3");
  EXPECT_EQ(query_param("a=1", "b"), std::nullopt);
}

}  // namespace
}  // namespace orvane::local::http
