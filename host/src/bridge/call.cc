/*
 * Converts plug-in replies into bridge Answers, and reads the header pairs the page sends.
 */
#include "bridge/call.h"

#include <utility>

#include "bridge/channel.h"

namespace orvane::host::bridge {

Answer text_answer(bool ok, std::string text) { return {ok, "text/plain", std::move(text)}; }

// A failure carrying a string becomes plain text; every other reply goes out as JSON.
Answer answer_of(const plugins::PluginReply& reply) {
  // Refusals are texts, sent as such.
  if (!reply.ok && reply.value.is_string()) {
    return text_answer(false, reply.value.get<std::string>());
  }
  return {reply.ok, "application/json", to_json_text(reply.value)};
}

// Input that is not an array gives no headers, and any pair other than two strings is skipped.
text::Headers call_headers(const nlohmann::json& pairs) {
  text::Headers out;
  if (!pairs.is_array()) return out;
  for (const auto& p : pairs) {
    if (p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string()) {
      out.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
    }
  }
  return out;
}

}  // namespace orvane::host::bridge
