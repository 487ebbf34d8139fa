/*
 * Counts nesting in one cheap pass over the raw text before the real parse, so a body nested too
 * deep never becomes a parsed value.
 */
#include "util/json.h"

#include <cstring>

namespace orvane::local::json_text {

bool within_depth(std::string_view text, int max_depth) {
  int depth = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    char c = *p++;
    if (c == '"') {
      // Skip the string: find its closing quote, stepping over escapes.
      while (p < end) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', end - p));
        if (!q) return true;
        const char* b = q;
        while (b > p && b[-1] == '\\') --b;
        p = q + 1;
        // An even run of backslashes before the quote, zero included, leaves it unescaped: with
        // \\" the quote ends the string, with \" the search goes on.
        if ((q - b) % 2 == 0) break;
      }
    } else if (c == '{' || c == '[') {
      if (++depth > max_depth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

nlohmann::json parse(std::string_view text) {
  if (!within_depth(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  // The false argument makes malformed text give a discarded value instead of throwing.
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace orvane::local::json_text
