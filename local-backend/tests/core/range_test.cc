/*
 * Checks parse_range against a table of Range header values and file sizes, each expected to yield
 * one of three kinds. The kinds are a partial window with inclusive first and last bytes,
 * unsatisfiable, or whole when the header is malformed, names several ranges or can't be read as
 * numbers.
 */
#include "storage/range.h"

#include <gtest/gtest.h>

namespace orvane::local::storage {
namespace {

TEST(Range, ParsesTheFormsMediaElementsSend) {
  using K = ByteRange::Kind;
  struct Case {
    const char* header;
    std::uint64_t size;
    K kind;
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-", 1000, K::partial, 0, 999},
      {"bytes=0-99", 1000, K::partial, 0, 99},
      {"bytes=500-", 1000, K::partial, 500, 999},
      {"bytes=900-5000", 1000, K::partial, 900, 999},  // clipped to the end
      {"bytes=-100", 1000, K::partial, 900, 999},
      {"bytes=-5000", 1000, K::partial, 0, 999},
      {"bytes=999-999", 1000, K::partial, 999, 999},
      {" bytes=1-2 ", 1000, K::partial, 1, 2},
      {"bytes=1000-", 1000, K::unsatisfiable, 0, 0},
      {"bytes=5000-6000", 1000, K::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, K::unsatisfiable, 0, 0},
      {"bytes=0-", 0, K::unsatisfiable, 0, 0},
      // malformed or several ranges: the whole file
      {"bytes=5-2", 1000, K::whole, 0, 999},
      {"bytes=0-1,5-6", 1000, K::whole, 0, 999},
      {"items=0-1", 1000, K::whole, 0, 999},
      {"bytes=a-b", 1000, K::whole, 0, 999},
      {"bytes=99999999999999999999-", 1000, K::whole, 0, 999},
      {"", 1000, K::whole, 0, 999},
  };
  for (const auto& c : cases) {
    auto r = parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // Only partial results carry first and last, so the zeros given for the other kinds are never
    // compared.
    if (r.kind == K::partial) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
      // Ends are inclusive, so the length adds one: "bytes=-100" on 1000 bytes gives 900 to 999,
      // which is 100 bytes.
      EXPECT_EQ(r.length(), c.last - c.first + 1) << c.header;
    }
  }
}

}  // namespace
}  // namespace orvane::local::storage
