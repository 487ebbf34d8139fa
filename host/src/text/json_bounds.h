// JSON text read without ever building a value nested too deep: copying,
// comparing and writing a JSON value recurse, so depth is checked while
// parsing, which does not.
#pragma once

#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace orvane::host::text {

enum class JsonRefusal { kNotJson, kTooDeep };

// The value of `text`, refused when it is not JSON or when any object or
// array in it lies more than `max_depth` levels deep (the outermost is level 1).
std::variant<nlohmann::json, JsonRefusal> parse_json_within(std::string_view text, int max_depth);

}  // namespace orvane::host::text
