/*
 * Builds the bridge script handed to the page. make_invoke_key produces a random key as Z85 text,
 * and default_bridge_values gathers the values the template needs. render_bridge_script then
 * replaces each __ORVANE_NAME__ place in a template, normally the one bridge_template returns,
 * with its value. It throws if a place names no known value.
 */
#include "app/bridge_template.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "bridge/protocol.h"
#include "bridge/scripts.h"
#include "platform/system.h"

namespace orvane::host::app {
namespace {

// The 85 digits in order: the index of a character is its digit value.
constexpr char kZ85[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

// Each 4-byte group is read big-endian into a 32-bit value and written as 5 base-85 digits, most
// significant first. Four zero bytes give "00000", and 16 bytes give 20 characters. Any length not
// a multiple of 4 throws instead of padding.
std::string z85_encode(std::string_view bytes) {
  if (bytes.size() % 4 != 0) throw std::invalid_argument("Z85 needs a multiple of 4 bytes");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[i + k]);
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85[v % 85];
      v /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::string make_invoke_key() { return z85_encode(platform::random_bytes(16)); }

BridgeValues default_bridge_values(std::string invoke_key) {
  return {std::string(bridge::encode_call_body_function()), platform::os_name(),
          bridge::kChannelFetchCommand, std::move(invoke_key)};
}

std::string_view bridge_template() { return bridge::bridge_script_template(); }

std::string render_bridge_script(std::string_view tmpl, const BridgeValues& values) {
  // Every value except the encode function is JSON-dumped, so it enters the script as a quoted,
  // escaped string literal. The function goes in as code.
  const std::pair<std::string_view, std::string> places[] = {
      {"ENCODE_FUNCTION", values.encode_function},
      {"OS_NAME", nlohmann::json(values.os_name).dump()},
      {"FETCH_CHANNEL_DATA_COMMAND", nlohmann::json(values.fetch_channel_data_command).dump()},
      {"INVOKE_KEY", nlohmann::json(values.invoke_key).dump()},
  };
  constexpr std::string_view kOpen = "__ORVANE_";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t start = tmpl.find(kOpen, pos);
    if (start == std::string_view::npos) break;
    std::size_t name_start = start + kOpen.size();
    // A name ends at the next "__". A marker with no closing "__" stops the scan, and that marker
    // is copied out unchanged with the rest.
    std::size_t end = tmpl.find("__", name_start);
    if (end == std::string_view::npos) break;
    std::string_view name = tmpl.substr(name_start, end - name_start);
    const std::string* value = nullptr;
    for (const auto& [n, v] : places) {
      if (n == name) value = &v;
    }
    out.append(tmpl.substr(pos, start - pos));
    if (value) {
      out.append(*value);
    } else {
      throw std::runtime_error("bridge template place left unfilled: " + std::string(name));
    }
    // Scanning resumes in the template after the closing "__", never in the output, so text inside
    // a value is not treated as a place.
    pos = end + 2;
  }
  out.append(tmpl.substr(pos));
  return out;
}

}  // namespace orvane::host::app
