// The window/web-view seam: windows, pages and schemes, nothing of the
// application above it. Everything above this header is plain C++; the only
// implementation that touches GTK or WebKit lives in runtime/webkitgtk.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/window.h"
#include "text/text.h"

namespace orvane::host::runtime {

using text::find_header;
using text::Headers;

struct SchemeRequest {
  std::string method;  // "GET", "POST", ...
  std::string uri;     // the full address, query and fragment included
  Headers headers;
  std::string body;  // raw bytes; empty for GET
};

struct SchemeResponse {
  int status = 200;
  Headers headers;   // sent exactly as given (Content-Type among them)
  std::string body;  // raw bytes
};

// Answers one request. Call it exactly once, from any thread; the answer is
// handed to the web view on the main thread. Dropping every copy without
// calling it answers 500.
using SchemeResponder = std::function<void(SchemeResponse)>;

// Runs on the main thread for every request to the scheme. It may answer at
// once or keep the responder and answer later from another thread.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

struct ScriptMessage {
  std::string body;      // what the page passed to postMessage, as text
  std::string page_uri;  // the address of the page that sent it
};

// Runs on the main thread for every window.webkit.messageHandlers.<name>.postMessage.
using ScriptMessageHandler = std::function<void(const ScriptMessage&)>;

// How the event loop ended.
struct RunOutcome {
  int exit_code = 0;
  bool restart = false;  // the caller re-executes the program after clean-up
};

// What the window is made from: the configured settings plus what the host
// decides at start (the page's address, the icon).
struct WindowOptions {
  WindowSettings settings;
  std::string start_uri;  // absolute, e.g. "orvane://localhost/index.html"
  std::optional<WindowIcon> icon;
};

class Runtime {
 public:
  virtual ~Runtime() = default;

  // --- Before run(), main thread only. ---

  // Registers a custom URI scheme for the web view, marked secure (local
  // storage, crypto) and CORS-enabled (fetch from the application origin).
  virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;

  // Injects `source` at document start into every page, ahead of the page's
  // own scripts, in the order of the calls.
  virtual void add_user_script(std::string source) = 0;

  // Installs window.webkit.messageHandlers.<name> in every page.
  virtual void add_message_handler(const std::string& name, ScriptMessageHandler handler) = 0;

  // Runs the event loop on the calling thread until quit()/restart() or the
  // window closes. `on_ready` runs once on the main thread when the loop has
  // started; it creates the window and runs the set-up step.
  virtual RunOutcome run(std::function<void()> on_ready) = 0;

  // --- Main thread, while the loop runs. ---

  // Creates the one window with its web view and starts loading start_uri.
  // Returns an error text when the window cannot be created.
  virtual std::optional<std::string> create_window(const WindowOptions& options) = 0;

  // --- Any thread. ---

  // Runs `task` on the main thread, in posting order.
  virtual void post(std::function<void()> task) = 0;

  // Evaluates `script` in the page's main frame; the result is discarded.
  virtual void eval_js(std::string script) = 0;

  // The address of the page now shown, or empty before the window exists.
  virtual std::string current_uri() const = 0;

  // Ends the loop; run() returns {exit_code, false}.
  virtual void quit(int exit_code) = 0;

  // Ends the loop; run() returns {0, true} and the caller starts the same
  // executable again with the same arguments once it has cleaned up.
  virtual void restart() = 0;
};

// Builds the platform's runtime. `identifier` names the web view's data folder.
struct RuntimeOptions {
  std::string identifier;
  bool automation = false;  // only honoured by builds made for driving tests
  std::function<void(const std::string& uri)> on_page_loaded;  // for measurements
};
std::unique_ptr<Runtime> make_platform_runtime(const RuntimeOptions& options);

}  // namespace orvane::host::runtime
