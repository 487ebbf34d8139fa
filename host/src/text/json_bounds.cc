#include "text/json_bounds.h"

namespace orvane::host::text {

std::variant<nlohmann::json, JsonRefusal> parse_json_within(std::string_view text, int max_depth) {
  // A container too deep is dropped as it starts, so nothing deep is built.
  bool too_deep = false;
  nlohmann::json parsed = nlohmann::json::parse(
      text,
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool starts = event == nlohmann::json::parse_event_t::object_start ||
                            event == nlohmann::json::parse_event_t::array_start;
        if (starts && depth >= max_depth) {
          too_deep = true;
          return false;
        }
        return true;
      },
      false);
  if (parsed.is_discarded()) return JsonRefusal::kNotJson;
  if (too_deep) return JsonRefusal::kTooDeep;
  return parsed;
}

}  // namespace orvane::host::text
