/*
 * Checks the host's text helpers against tables of inputs and expected outputs: percent decoding,
 * case-insensitive header lookup, whole-text number parsing, semantic-version parsing and
 * precedence, and reading, printing and extending security-policy directive lists. Each loop
 * streams the input into its expectation so that a failure names its case.
 */
#include <gtest/gtest.h>

#include "text/policy.h"
#include "text/semver.h"
#include "text/text.h"

namespace orvane::host::text {
namespace {

TEST(PercentDecode, DecodesTwoHexDigitsAndKeepsEverythingElse) {
  // A '%' not followed by two hex digits stays literal and decoding resumes at the next character,
  // so "%%41" keeps the first '%' and turns "%41" into 'A'. A '+' is not turned into a space.
  const std::pair<const char*, std::string> cases[] = {
      {"plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(Headers, FindIgnoresCase) {
  // Two headers differ only in case, and the first in order wins, giving "1". A name that is only
  // a prefix of a header finds nothing.
  Headers h = {{"Content-Type", "text/html"}, {"X-A", "1"}, {"x-a", "2"}};
  EXPECT_EQ(find_header(h, "content-type"), "text/html");
  EXPECT_EQ(find_header(h, "X-a"), "1");
  EXPECT_FALSE(find_header(h, "Content"));
}

TEST(Numbers, OnlyTheWholeTextCounts) {
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32("007"), 7u);
  // Rejected: empty text, one past the 32-bit maximum, any sign, a trailing space and hex
  // notation.
  for (const char* bad : {"", "4294967296", "-1", "+1", "1 ", "0x1"})
    EXPECT_FALSE(parse_u32(bad)) << bad;
  EXPECT_EQ(parse_canonical_u64("0"), 0u);
  // The canonical form refuses the leading zeros that parse_u32 accepts, while a lone "0" passes.
  EXPECT_FALSE(parse_canonical_u64("007"));
}

TEST(SemVer, ParsesEveryPart) {
  EXPECT_EQ(SemVer::parse("0.3.6"), (SemVer{0, 3, 6, {}, ""}));
  EXPECT_EQ(SemVer::parse("10.20.30-rc.1+b5"), (SemVer{10, 20, 30, {"rc", "1"}, "b5"}));
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.x", "01.2.3", "v1.2.3", "1.2.3-",
                          "1.2.3+", "-1.2.3", "1..3", "1.2.3-01", "1.2.3-a..b"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
}

TEST(SemVer, OrdersBySemanticVersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  };
  // Numeric parts compare as numbers (10 beats 9), and a pre-release sorts below its release.
  // Numeric identifiers compare numerically and sort below text ones, and build metadata is
  // ignored.
  for (const Case& c :
       {Case{"0.3.6", "0.3.6", 0}, Case{"0.3.7", "0.3.6", 1}, Case{"0.10.0", "0.9.9", 1},
        Case{"1.0.0", "0.99.99", 1}, Case{"1.0.0-alpha", "1.0.0", -1},
        Case{"1.0.0-alpha.1", "1.0.0-alpha", 1}, Case{"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
        Case{"1.0.0-beta.11", "1.0.0-beta.2", 1}, Case{"1.0.0-rc.1", "1.0.0-beta.11", 1},
        Case{"1.0.0+build.5", "1.0.0", 0}}) {
    auto a = SemVer::parse(c.a), b = SemVer::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    auto o = compare(*a, *b);
    EXPECT_EQ(o < 0 ? -1 : (o > 0 ? 1 : 0), c.order) << c.a << " vs " << c.b;
  }
}

TEST(SecurityPolicy, ReadsDirectivesTheWayBrowsersDo) {
  const std::pair<const char*, const char*> cases[] = {
      {"default-src 'self'; img-src data:", "default-src 'self'; img-src data:"},
      {" img-src  data: ;;\tscript-src 'self' ;", "img-src data:; script-src 'self'"},
      {"connect-src a; connect-src b", "connect-src a"},
      {"", ""},
  };
  // Extra whitespace and empty directives vanish when printed, and a repeated directive keeps only
  // its first occurrence.
  for (const auto& [in, out] : cases) EXPECT_EQ(SecurityPolicy::parse(in).text(), out) << in;
}

TEST(SecurityPolicy, AddsSourcesToAnExistingOrNewDirective) {
  SecurityPolicy p = SecurityPolicy::parse("default-src 'self'; connect-src 'self'");
  // New sources are appended to an existing directive. An absent directive is created at the end
  // of the list.
  p.add_sources("connect-src", {"x:"});
  p.add_sources("worker-src", {"blob:", "'self'"});
  EXPECT_EQ(p.text(), "default-src 'self'; connect-src 'self' x:; worker-src blob: 'self'");
  EXPECT_TRUE(p.has_source("worker-src", "blob:"));
  EXPECT_FALSE(p.has_source("default-src", "blob:"));
}

}  // namespace
}  // namespace orvane::host::text
