// A page call as either route delivers it, and the answer it gets.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "plugins/plugin.h"
#include "text/text.h"

namespace orvane::host::bridge {

// One page call as it arrived, before any check.
struct IncomingCall {
  std::string key;
  std::string invoke_key;
  uint32_t callback = 0;
  uint32_t error = 0;
  std::string content_type;  // of body
  std::string body;          // JSON text or raw bytes
  text::Headers headers;     // the call's own headers
  std::string page_url;
};

// The answer to a call: success or refusal, its body and how to read it.
struct Answer {
  bool ok = true;
  std::string content_type;  // "application/json", "text/plain" or bytes
  std::string body;
};

Answer text_answer(bool ok, std::string text);

// The answer a plug-in's reply becomes.
Answer answer_of(const plugins::PluginReply& reply);

// The call's own headers, sent by the page as JSON name-value pairs.
text::Headers call_headers(const nlohmann::json& pairs);

}  // namespace orvane::host::bridge
