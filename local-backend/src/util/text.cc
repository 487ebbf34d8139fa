/*
 * Implements the shared text helpers with ASCII-only rules. Case folding and trimming work byte by
 * byte, and hex goes through libsodium's encoder. Percent decoding comes in two forms: a strict
 * one that answers nullopt, and a lenient one that keeps malformed escapes as written. Both
 * decoders read the two digits after a '%' through escaped_byte and hex_digit. valid_utf8 walks
 * one sequence at a time, checking the continuation bytes and then the decoded value.
 */
#include "util/text.h"

#include <sodium.h>

#include <vector>

namespace orvane::local::text {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s, std::string_view blanks) {
  auto first = s.find_first_not_of(blanks);
  // An empty input or one made only of blanks gives an empty view. Otherwise find_last_not_of
  // cannot be npos, so the length is at least one.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex(std::string_view bytes) {
  // sodium_bin2hex writes a terminating NUL, so the buffer holds one byte more than two digits per
  // byte, and pop_back drops it. For three bytes, seven are allocated and six are returned.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  out.pop_back();
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  return hex(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

namespace {
// The byte of a well-formed escape at s[i] ('%' there), or -1.
int escaped_byte(std::string_view s, std::size_t i) {
  // Two bytes must follow the '%'. For "a%4" (size 3) with i = 1, 1 + 2 >= 3, so the answer is -1.
  if (i + 2 >= s.size()) return -1;
  int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}
}  // namespace

std::optional<std::string> percent_decode(std::string_view s, Plus plus) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      int b = escaped_byte(s, i);
      if (b <= 0) return std::nullopt;  // malformed, or an encoded NUL
      out.push_back(static_cast<char>(b));
      i += 2;
    } else {
      out.push_back(c == '+' && plus == Plus::space ? ' ' : c);
    }
  }
  return out;
}

std::string percent_decode_lenient(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A '%' with a bad escape takes the else branch and is copied as written. An encoded NUL (0)
    // is kept here, unlike in the strict decoder.
    int b = c == '%' ? escaped_byte(s, i) : -1;
    if (b >= 0) {
      out.push_back(static_cast<char>(b));
      i += 2;
    } else {
      out.push_back(c == '+' ? ' ' : c);
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the length; each length has a least code point.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // Keeps the lead byte's payload bits. For len 2, 0x7F >> 2 is 0x1F, which keeps five bits; for
    // len 4, 0x7F >> 4 is 0x07, which keeps three.
    char32_t cp = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // A two-byte form whose value is under 0x80 is overlong and refused. Values from 0xD800 to
    // 0xDFFF are surrogates and are refused too.
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace orvane::local::text
