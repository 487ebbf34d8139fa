/*
 * Byte-level text helpers: hex and percent decoding, UTF-8 repair, ASCII case folding, trimming
 * and splitting, whole-text unsigned number parsing through from_chars, and media type and header
 * lookups. trim and split return views into the caller's text, so that text must outlive them.
 */
#include "text/text.h"

#include <algorithm>
#include <charconv>

namespace orvane::host::text {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: "%4" at the end, or "%zz", is copied through unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%41" this gives 4 * 16 + 1 = 65.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int need = 0;
    // The range allowed for the first continuation byte; the lead byte narrows it to shut out
    // overlong forms, UTF-16 surrogates (after ED) and code points past U+10FFFF (after F4).
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < n) {
      const auto c = static_cast<unsigned char>(in[j]);
      if (c < lower || c > upper) break;
      // Only the first continuation byte has the narrowed range.
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(in.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    // On failure the offending byte is not consumed but read again as a start: E2 82 41 gives one
    // U+FFFD, then "A".
    i = j;
  }
  return out;
}

namespace {
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_char(c);
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower_char(x) == lower_char(y);
         });
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    // With npos as the length, substr takes the rest; so "a;;b" gives "a", "", "b", and empty text
    // gives one empty piece.
    out.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

namespace {
template <class T>
std::optional<T> parse_whole(std::string_view text) {
  T value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes no sign or blanks and reports overflow as an error, so "+5", " 5" and, for
  // u32, "4294967296" all give nothing.
  if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
  return value;
}
}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  return parse_whole<std::uint32_t>(text);
}

std::optional<std::uint64_t> parse_canonical_u64(std::string_view text) {
  // So "0" passes and "007" does not.
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  return parse_whole<std::uint64_t>(text);
}

std::string media_type_essence(std::string_view type) {
  // Only spaces before ';' are dropped: "Text/HTML ; charset=x" gives "text/html".
  std::string_view essence = type.substr(0, type.find(';'));
  while (!essence.empty() && essence.back() == ' ') essence.remove_suffix(1);
  return ascii_lower(essence);
}

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace orvane::host::text
