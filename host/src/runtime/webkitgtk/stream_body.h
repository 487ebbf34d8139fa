// Reading a request's body from the stream the web view hands over.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace orvane::host::runtime {

// Reads `stream` to its end. A read that fails gives no body at all, never
// the part read before it: the reason goes to `error`.
std::optional<std::string> read_whole_stream(GInputStream* stream, GError** error);

}  // namespace orvane::host::runtime
