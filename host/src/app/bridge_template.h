// The page bridge script: a template rendered once per launch with the
// invoke key and three fixed values, installed in every page.
#pragma once

#include <string>
#include <string_view>

namespace orvane::host::app {

// Z85 (ZeroMQ RFC 32) of bytes whose count is a multiple of 4.
std::string z85_encode(std::string_view bytes);

// 16 bytes from the system's generator, Z85-encoded: 20 characters.
std::string make_invoke_key();

struct BridgeValues {
  std::string encode_function;             // inserted verbatim
  std::string os_name;                     // written as a JSON string literal
  std::string fetch_channel_data_command;  // written as a JSON string literal
  std::string invoke_key;                  // written as a JSON string literal
};

// The default values for this platform with the given key.
BridgeValues default_bridge_values(std::string invoke_key);

// The template text; its places are marked __ORVANE_<NAME>__.
std::string_view bridge_template();

// Fills every place of `tmpl`; throws std::runtime_error when a place is
// left unfilled.
std::string render_bridge_script(std::string_view tmpl, const BridgeValues& values);

}  // namespace orvane::host::app
