#include "storage/range.h"

#include <charconv>

namespace orvane::local::storage {

namespace {
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

ByteRange parse_range(std::string_view header, std::uint64_t size) {
  ByteRange whole_file{ByteRange::whole, 0, size == 0 ? 0 : size - 1};
  header = trim(header);
  if (header.substr(0, 6) != "bytes=") return whole_file;
  std::string_view ranges = trim(header.substr(6));
  if (ranges.find(',') != std::string_view::npos) return whole_file;
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole_file;
  std::string_view a = trim(ranges.substr(0, dash)), b = trim(ranges.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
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
    if (size > 0 && last >= size) last = size - 1;
  }
  if (first >= size) return {ByteRange::unsatisfiable, 0, 0};
  return {ByteRange::partial, first, last};
}

}  // namespace orvane::local::storage
