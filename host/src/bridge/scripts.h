// The page-side scripts of the bridge, built into the executable.
#pragma once

#include <string_view>

namespace orvane::host::bridge {

// The bridge template: its places are marked __ORVANE_<NAME>__.
std::string_view bridge_script_template();
// The message-encoding function, inserted verbatim into the template.
std::string_view encode_call_body_function();

}  // namespace orvane::host::bridge
