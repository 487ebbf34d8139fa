// Small text helpers that every layer of the back end shares: case, blanks,
// hex, percent escapes and UTF-8. ASCII rules only; no locale is consulted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::local::text {

// Lower-cases ASCII letters; other bytes pass unchanged.
std::string lower(std::string_view s);

// Drops leading and trailing bytes found in `blanks`.
std::string_view trim(std::string_view s, std::string_view blanks = " \t");

// The value of one hex digit (either case), or -1.
int hex_digit(char c);
// Lower-case hex of raw bytes.
std::string hex(std::string_view bytes);
// `bytes` random bytes from the system's generator, as lower-case hex.
std::string random_hex(std::size_t bytes);

enum class Plus { literal, space };
// Decodes %XX escapes. Answers nullopt for a malformed escape or an encoded
// NUL, so a caller never acts on a name it read differently than was sent.
std::optional<std::string> percent_decode(std::string_view s, Plus plus = Plus::literal);
// Decodes as form queries are read: "+" is a space and a malformed escape
// stays as written.
std::string percent_decode_lenient(std::string_view s);

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points past U+10FFFF.
bool valid_utf8(std::string_view s);

}  // namespace orvane::local::text
