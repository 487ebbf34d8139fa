/*
 * Checks percent decoding, trimming, ASCII lowercasing, hex encoding, random hex generation and
 * UTF-8 validation, each against a table of inputs and expected results. Strict decoding returns
 * nullopt for a truncated or non-hex escape or an encoded NUL. Lenient decoding keeps such escapes
 * as written and lets %00 through as a real NUL byte.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::local::text {
namespace {

TEST(PercentDecode, StrictRefusesWhatCouldBeReadTwoWays) {
  struct Case {
    const char* in;
    // Picks whether a '+' stays as written or becomes a space.
    Plus plus;
    // nullopt means the strict decoder refuses the input rather than guessing a reading.
    std::optional<std::string> out;
  } cases[] = {
      {"a%20b", Plus::literal, "a b"},
      {"a+b", Plus::literal, "a+b"},
      {"a+b", Plus::space, "a b"},
      {"%C3%A7", Plus::literal, "\xC3\xA7"},
      {"%2e%2E", Plus::literal, ".."},
      {"100%", Plus::literal, std::nullopt},
      {"%4", Plus::literal, std::nullopt},
      {"%g0", Plus::literal, std::nullopt},
      {"a%00b", Plus::literal, std::nullopt},
      {"", Plus::literal, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

// Here a bare '+' becomes a space while the escaped %2B yields a literal plus, so the two stay
// distinguishable.
TEST(PercentDecode, LenientKeepsMalformedEscapesAsWritten) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"x+y%2Bz", "x y+z"}, {"%C3%A1%20", "\xC3\xA1 "},        {"%zz", "%zz"}, {"100%", "100%"},
      {"%4", "%4"},         {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_lenient(c.in), c.out) << c.in;
}

TEST(Text, TrimLowerAndHex) {
  EXPECT_EQ(trim(" \t a b \t"), "a b");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("  x\r\n", " \r\n"), "x");
  EXPECT_EQ(lower("Bearer ÁB"), "bearer Áb");  // only ASCII letters change
  EXPECT_EQ(hex(std::string("\x00\x7f\xff", 3)), "007fff");
  std::set<std::string> seen;
  // random_hex(12) must give 24 lowercase hex characters, two per byte, and fifty draws must all
  // differ.
  for (int i = 0; i < 50; ++i) {
    auto h = random_hex(12);
    EXPECT_EQ(h.size(), 24u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(h);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string in;
    bool ok;
  } cases[] = {
      {"", true},
      {"Orvane-Duvo_1.4.0_x64-setup.exe", true},
      {"aula de soldagem \xC3\xA7\xC3\xA3o.pdf", true},  // çã
      {"\xE2\x80\xA6", true},                            // …
      {"\xF0\x9F\x93\xB1", true},                        // U+1F4F1
      {"\xFF\xFE", false},                               // never valid
      {"\x80", false},                                   // stray continuation
      {"\xC3", false},                                   // cut short
      {"\xC0\xAF", false},                               // overlong "/"
      {"\xE0\x80\xAF", false},                           // overlong "/"
      {"\xED\xA0\x80", false},                           // a surrogate
      {"\xF4\x90\x80\x80", false},                       // past U+10FFFF
      {"a\xC3(b", false},                                // bad continuation
  };
  // PrintToString escapes the raw bytes so a failure shows which invalid sequence was involved.
  for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.in), c.ok) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace orvane::local::text
