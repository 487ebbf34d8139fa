/*
 * Drains a GIO input stream into one string in 16 KiB reads; a zero-byte read ends it, and a
 * negative one discards everything read so far.
 */
#include "runtime/webkitgtk/stream_body.h"

namespace orvane::host::runtime {

std::optional<std::string> read_whole_stream(GInputStream* stream, GError** error) {
  std::string out;
  char buf[16384];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, error);
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace orvane::host::runtime
