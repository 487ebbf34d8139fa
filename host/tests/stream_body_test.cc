// A request's body as the web view's stream gives it: whole, or not at all.
#include "runtime/webkitgtk/stream_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/glib_owned.h"

namespace orvane::host::runtime {
namespace {

using platform::glib::ErrorRef;
using platform::glib::ObjectRef;

// What a scripted stream hands out: its pieces in turn, then its end or a
// failure.
struct Script {
  // Pieces are consumed from the front; once none are left, fails_at_end chooses between a clean
  // end and an error.
  std::vector<std::string> pieces;
  bool fails_at_end = false;
};

struct ScriptedStream {
  // The parent struct comes first, as GObject requires, so a pointer to this struct can be cast to
  // GInputStream.
  GInputStream parent_instance;
  // Borrowed, and set only after g_object_new has created the stream.
  Script* script;
};
struct ScriptedStreamClass {
  GInputStreamClass parent_class;
};

// Registers the type; it needs the class_init and init functions defined below.
G_DEFINE_TYPE(ScriptedStream, scripted_stream, G_TYPE_INPUT_STREAM)

gssize scripted_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                     GError** error) {
  // Copies up to count bytes from the front piece, so a piece larger than count spans several
  // reads. It returns 0 at a clean end, or -1 with a GError when the script fails.
  Script& s = *reinterpret_cast<ScriptedStream*>(stream)->script;
  if (s.pieces.empty()) {
    if (!s.fails_at_end) return 0;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "the body was cut off");
    return -1;
  }
  std::string& piece = s.pieces.front();
  const std::size_t n = std::min<std::size_t>(count, piece.size());
  std::memcpy(buffer, piece.data(), n);
  piece.erase(0, n);
  if (piece.empty()) s.pieces.erase(s.pieces.begin());
  return static_cast<gssize>(n);
}

void scripted_stream_class_init(ScriptedStreamClass* klass) {
  // Synchronous reads of the stream now go to scripted_read.
  G_INPUT_STREAM_CLASS(klass)->read_fn = scripted_read;
}
void scripted_stream_init(ScriptedStream*) {}

TEST(ReadWholeStream, GivesTheWholeBodyOrNoneWithTheReason) {
  const std::string large(40000, 'a');  // more than one read takes
  struct Case {
    const char* name;
    Script script;
    std::optional<std::string> body;  // none: the read fails
  };
  const Case cases[] = {
      {"a body in pieces", {{large, "{\"rid\":1}"}, false}, large + "{\"rid\":1}"},
      {"an empty body", {{}, false}, ""},
      {"cut off after some pieces", {{large, "{\"ri"}, true}, std::nullopt},
      {"failing at once", {{}, true}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because reading empties the script's pieces.
    Script script = c.script;
    ObjectRef<ScriptedStream> stream(
        static_cast<ScriptedStream*>(g_object_new(scripted_stream_get_type(), nullptr)));
    stream.get()->script = &script;
    GError* raw = nullptr;
    std::optional<std::string> body = read_whole_stream(G_INPUT_STREAM(stream.get()), &raw);
    // ErrorRef takes ownership of any error the read set.
    ErrorRef error(raw);
    EXPECT_EQ(body, c.body);
    if (c.body) {
      EXPECT_FALSE(error);
    } else {
      // A failed read must give no body and pass on the stream's own message.
      ASSERT_TRUE(error);
      EXPECT_STREQ(error.get()->message, "the body was cut off");
    }
  }
}

}  // namespace
}  // namespace orvane::host::runtime
