/*
 * Tests within_depth, which counts bracket nesting while skipping text inside JSON strings. Also
 * tests parse, which gives a discarded value when input nests past kMaxDepth or is malformed.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::local::json_text {
namespace {

std::string nested(int depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    int max_depth;
    bool within;
  } cases[] = {
      {nested(3), 3, true},
      {nested(4), 3, false},
      {R"({"a":{"b":[1]}})", 3, true},
      {R"({"a":{"b":[[1]]}})", 3, false},
      {R"(["[[[[[[", "{{{{{"])", 1, true},
      // an escaped quote does not end the string; an escaped backslash does not escape it
      {R"(["a\"[[[[["])", 1, true},
      {R"(["a\\"[[[[[)", 1, false},
      {R"(["a\\\"[[[[["])", 1, true},
      {"[]" + nested(2), 2, true},
      {"", 0, true},
      {R"(["unterminated [[[[)", 1, true},
  };
  // Inside a string, a backslash escapes the next byte. In "a\\" the pair of backslashes is
  // complete, so the following quote closes the string and the brackets after it count.
  for (const auto& c : cases) EXPECT_EQ(within_depth(c.text, c.max_depth), c.within) << c.text;
}

TEST(JsonParse, RefusesWhatNestsTooDeepAndReadsTheRest) {
  EXPECT_TRUE(parse(nested(kMaxDepth)).is_array());
  EXPECT_TRUE(parse(nested(kMaxDepth + 1)).is_discarded());
  EXPECT_TRUE(parse(R"({"a":)" + nested(100'000) + "}").is_discarded());
  EXPECT_TRUE(parse("{").is_discarded());
  EXPECT_EQ(parse(R"({"a":"[[["})")["a"], "[[[");
}

}  // namespace
}  // namespace orvane::local::json_text
