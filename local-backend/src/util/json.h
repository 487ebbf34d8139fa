// JSON read from what a client sends: the parser itself keeps no call stack
// per level, but copying, printing or comparing a parsed value recurses once
// per level, so a deep enough body would end the process on any of them.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvane::local::json_text {

// Far deeper than any body this system's clients send, and shallow enough
// that every walk of a parsed value stays far from the end of a worker's stack.
inline constexpr int kMaxDepth = 512;

// Whether the arrays and objects of `text` nest no deeper than `max_depth`.
// Reads brackets outside strings only; says nothing of whether it is JSON.
bool within_depth(std::string_view text, int max_depth = kMaxDepth);

// `text` parsed, or a discarded value when it is not JSON or nests too deep.
nlohmann::json parse(std::string_view text);

}  // namespace orvane::local::json_text
