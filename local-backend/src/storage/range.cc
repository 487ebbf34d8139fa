/*
 * Parses a one-range Range header against a file's size into a whole, partial or unsatisfiable
 * ByteRange, clamping ends that run past the file.
 */
#include "storage/range.h"

#include <charconv>

#include "util/text.h"

namespace orvane::local::storage {

namespace {
// At most 19 digits always fit in 64 bits, and the whole text must be digits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}
}  // namespace

ByteRange parse_range(std::string_view header, std::uint64_t size) {
  ByteRange whole_file{ByteRange::whole, 0, size == 0 ? 0 : size - 1};
  header = text::trim(header);
  if (!header.starts_with("bytes=")) return whole_file;
  std::string_view ranges = text::trim(header.substr(6));
  if (ranges.find(',') != std::string_view::npos) return whole_file;
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole_file;
  std::string_view a = text::trim(ranges.substr(0, dash)), b = text::trim(ranges.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  // With size 1000, "-300" gives 700-999 and "-5000" is capped to 0-999.
  if (a.empty()) {  // suffix: the last n bytes
    if (!parse_number(b, last)) return whole_file;
    if (last == 0 || size == 0) return {ByteRange::unsatisfiable, 0, 0};
    std::uint64_t n = last < size ? last : size;
    return {ByteRange::partial, size - n, size - 1};
  }
  if (!parse_number(a, first)) return whole_file;
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!parse_number(b, last) || last < first) return whole_file;
    // With size 100, "50-500" becomes 50-99.
    if (size > 0 && last >= size) last = size - 1;
  }
  // With size 100, "100-" is unsatisfiable; with size 0, every start is.
  if (first >= size) return {ByteRange::unsatisfiable, 0, 0};
  return {ByteRange::partial, first, last};
}

}  // namespace orvane::local::storage
