#include "util/crc32c.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::local::util {
namespace {

// Checks Crc32c against known check values, once in a single call and once fed in two pieces split
// at several cuts; both must give the same value.
TEST(Crc32c, GivesTheCastagnoliCheckValuesWholeOrInPieces) {
  struct Case {
    std::string bytes;
    std::uint32_t crc;
  };
  for (const Case& c :
       {Case{"", 0}, Case{"123456789", 0xe3069283u}, Case{std::string(32, '\0'), 0x8a9136aau},
        Case{std::string(32, '\xff'), 0x62a8ab43u}}) {
    EXPECT_EQ(Crc32c::of(c.bytes), c.crc) << c.bytes.size();
    for (std::size_t cut : {1, 3, 7, 9, 17}) {
      // Cuts past the end are skipped, so the empty input is only checked whole.
      if (cut > c.bytes.size()) continue;
      Crc32c pieces;
      pieces.update(std::string_view(c.bytes).substr(0, cut));
      pieces.update(std::string_view(c.bytes).substr(cut));
      EXPECT_EQ(pieces.value(), c.crc) << c.bytes.size() << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace orvane::local::util
