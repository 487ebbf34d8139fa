// The one-range form of the Range header (bytes=a-b, bytes=a-, bytes=-n),
// which media elements send to seek.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::local::storage {

struct ByteRange {
  enum Kind { whole, partial, unsatisfiable } kind = whole;
  std::uint64_t first = 0;  // inclusive
  std::uint64_t last = 0;   // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

// An absent, malformed or multi-range header serves the whole file (as the
// standard allows); a range that starts past the end is unsatisfiable.
ByteRange parse_range(std::string_view header, std::uint64_t size);

}  // namespace orvane::local::storage
