// Small text helpers that the host's layers share: percent decoding, ASCII
// case, blanks, numbers and header lookups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::host::text {

// The value of a hexadecimal digit, or -1.
int hex_digit_value(char c);

// Replaces each "%" followed by two hexadecimal digits with that byte; any
// other "%" stays as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// Each maximal invalid UTF-8 subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

std::string ascii_lower(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

// `text` without leading and trailing blanks (space, tab, line ends, form feed).
std::string_view trim(std::string_view text);

// Every piece between separators, empty pieces included.
std::vector<std::string_view> split(std::string_view text, char separator);

// A decimal number that is the whole text; nothing for anything else.
std::optional<std::uint32_t> parse_u32(std::string_view text);
// The same without leading zeros ("0" itself is allowed).
std::optional<std::uint64_t> parse_canonical_u64(std::string_view text);

// A media type without its parameters, in lower case ("text/plain").
std::string media_type_essence(std::string_view type);

// Header names keep the case they were given; lookups ignore case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name`.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

}  // namespace orvane::host::text
