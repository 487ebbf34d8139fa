// The Linux layer: one GTK window holding a WebKitGTK web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <list>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "orvane_version.h"
#include "platform/glib_owned.h"
#include "runtime/runtime.h"
#include "runtime/webkitgtk/stream_body.h"

namespace orvane::host::runtime {
namespace {

using platform::glib::add_ref;
using platform::glib::BytesRef;
using platform::glib::ErrorRef;
using platform::glib::ObjectRef;
using platform::glib::Owned;
using platform::glib::TextRef;

// Runs `task` on the main loop, in posting order. The task may own what it
// captures (move-only references among them); it is destroyed after it ran,
// or with the loop if it never does.
template <class F>
void post_to_main(F task) {
  using Task = std::decay_t<F>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

// Whether the machine has a GPU that GL can draw with: a DRM render node.
bool has_gpu_render_node() {
  Owned<GDir, &g_dir_close> dir(g_dir_open("/dev/dri", 0, nullptr));
  if (!dir) return false;
  while (const char* name = g_dir_read_name(dir.get())) {
    if (g_str_has_prefix(name, "renderD")) return true;
  }
  return false;
}

// The page's font stack names the interface fonts of other systems first
// (Segoe UI, then Inter and Roboto). A Linux desktop has them seldom, and the
// web view pays for each absent family while it lays out the first screen,
// some 15 ms apiece; the window takes the desktop's own interface font, where
// the stack falls through to, at once.
void use_desktop_font(WebKitUserContentManager* content) {
  Owned<WebKitUserStyleSheet, &webkit_user_style_sheet_unref> sheet(webkit_user_style_sheet_new(
      ":root { font-family: system-ui, sans-serif !important; }",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
  webkit_user_content_manager_add_style_sheet(content, sheet.get());
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* body = new std::string(std::move(response.body));
  BytesRef bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  ObjectRef<WebKitURISchemeResponse> r(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(r.get(), static_cast<guint>(response.status), nullptr);
  Owned<SoupMessageHeaders, &soup_message_headers_unref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
  }
  if (auto type = find_header(response.headers, "Content-Type")) {
    // The media type without parameters decides how WebKit reads the body.
    std::string essence = type->substr(0, type->find(';'));
    webkit_uri_scheme_response_set_content_type(r.get(), essence.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(r.get(), headers.release());  // takes it over
  webkit_uri_scheme_request_finish_with_response(request, r.get());
}

// One request waiting for its answer, with a reference of its own to it.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request) : request_(add_ref(request)) {}
  ~PendingRequest() {
    if (!answered_.exchange(true)) {
      deliver(std::move(request_), {500, {{"Content-Type", "text/plain"}}, "no answer"});
    }
  }
  void answer(SchemeResponse response) {
    if (answered_.exchange(true)) return;
    deliver(std::move(request_), std::move(response));
  }

 private:
  // The reference travels with the answer to the main thread.
  static void deliver(ObjectRef<WebKitURISchemeRequest> request, SchemeResponse response) {
    auto finish = [request = std::move(request), response = std::move(response)]() mutable {
      finish_request(request.get(), std::move(response));
    };
    if (g_main_context_is_owner(g_main_context_default())) {
      finish();
    } else {
      post_to_main(std::move(finish));
    }
  }
  ObjectRef<WebKitURISchemeRequest> request_;
  std::atomic<bool> answered_{false};
};

class GtkRuntime final : public Runtime {
 public:
  explicit GtkRuntime(const RuntimeOptions& options) : options_(options) {
    // Without a GPU the web view paints on the CPU (see create_window) and
    // never uses the DMA-BUF renderer; without it WebKit also skips setting up
    // EGL in this process, some 45 ms before the window can open. Set before
    // GTK or WebKit start a thread, and only when the user has not chosen.
    if (!has_gpu_render_node()) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + options.identifier;
    const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + options.identifier;
    ObjectRef<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    content_.reset(webkit_user_content_manager_new());
    use_desktop_font(content_.get());
#ifdef ORVANE_AUTOMATION
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&on_automation_started),
                       this);
    }
#endif
  }

  ~GtkRuntime() override {
    closing_ = true;
    if (window_) gtk_widget_destroy(window_);
    window_ = nullptr;
    view_ = nullptr;
    // Let the web view's processes see the window go before the loop is gone;
    // the content manager and the context are given back after this.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  void register_scheme(const std::string& scheme, SchemeHandler handler) override {
    auto& entry = schemes_.emplace_back(std::move(handler));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &on_scheme_request,
                                           &entry, nullptr);
  }

  void add_user_script(std::string source) override {
    Owned<WebKitUserScript, &webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }

  void add_message_handler(const std::string& name, ScriptMessageHandler handler) override {
    auto& entry = message_handlers_.emplace_back(MessageEntry{this, std::move(handler)});
    const std::string signal = "script-message-received::" + name;
    g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(&on_script_message), &entry);
    webkit_user_content_manager_register_script_message_handler(content_.get(), name.c_str());
  }

  RunOutcome run(std::function<void()> on_ready) override {
    post_to_main(std::move(on_ready));
    gtk_main();
    return outcome_;
  }

  std::optional<std::string> create_window(const WindowOptions& options) override {
    if (window_) return "the window \"" + options.settings.label + "\" already exists";
    const WindowSettings& s = options.settings;
    // The window, once shown, belongs to GTK and holds the view: neither is
    // released here, only destroyed with the window.
    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", content_.get(),
        "is-controlled-by-automation", static_cast<gboolean>(options_.automation), nullptr));
    if (!view_) return std::string("the web view could not be created");
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
    // Without a GPU, GL compositing runs on a software rasteriser and costs
    // several times what WebKit's own painting on the CPU does.
    if (!has_gpu_render_node()) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, s.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(s.width), static_cast<int>(s.height));
    GdkGeometry hints{};
    int mask = 0;
    if (s.min_width || s.min_height) {
      hints.min_width = static_cast<int>(s.min_width.value_or(0));
      hints.min_height = static_cast<int>(s.min_height.value_or(0));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      hints.max_width = static_cast<int>(s.max_width.value_or(G_MAXINT));
      hints.max_height = static_cast<int>(s.max_height.value_or(G_MAXINT));
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(w, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    gtk_window_set_resizable(w, s.resizable);
    gtk_window_set_decorated(w, s.decorations);
    gtk_window_set_deletable(w, s.closable);
    gtk_window_set_keep_above(w, s.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, s.skip_taskbar);
    gtk_window_set_focus_on_map(w, s.focus);
    if (s.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (s.x && s.y) gtk_window_move(w, static_cast<int>(*s.x), static_cast<int>(*s.y));
    if (options.icon && options.icon->width > 0) {
      const auto& icon = *options.icon;
      BytesRef pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
      ObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
          pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
          static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
      gtk_window_set_icon(w, pixbuf.get());
    }
    // Nothing here takes dropped files or zoom keys: drops reach the page's
    // own drag-and-drop and the zoom keys do nothing.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&on_window_destroyed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(&on_uri_changed), this);
    webkit_web_view_load_uri(view_, options.start_uri.c_str());
    if (s.maximized) gtk_window_maximize(w);
    if (s.fullscreen) gtk_window_fullscreen(w);
    if (s.visible) {
      gtk_widget_show_all(window_);
      if (s.focus) gtk_window_present(w);
    }
    return std::nullopt;
  }

  void post(std::function<void()> task) override { post_to_main(std::move(task)); }

  void eval_js(std::string script) override {
    post_to_main([this, script = std::move(script)] {
      if (view_) {
        webkit_web_view_evaluate_javascript(view_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    });
  }

  std::string current_uri() const override {
    std::lock_guard lock(uri_mu_);
    return uri_;
  }

  void quit(int exit_code) override {
    post_to_main([this, exit_code] { end_loop({exit_code, false}); });
  }

  void restart() override {
    post_to_main([this] { end_loop({0, true}); });
  }

 private:
  struct MessageEntry {
    GtkRuntime* self;
    ScriptMessageHandler handler;
  };

  void end_loop(RunOutcome outcome) {
    if (loop_ended_) return;
    loop_ended_ = true;
    outcome_ = outcome;
    gtk_main_quit();
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* handler = static_cast<SchemeHandler*>(data);
    SchemeRequest req;
    req.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method ? method : "GET";
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          h,
          [](const char* name, const char* value, gpointer out) {
            static_cast<Headers*>(out)->emplace_back(name, value);
          },
          &req.headers);
    }
    if (ObjectRef<GInputStream> body(webkit_uri_scheme_request_get_http_body(request)); body) {
      GError* raw = nullptr;
      std::optional<std::string> read = read_whole_stream(body.get(), &raw);
      ErrorRef error(raw);
      if (!read) {
        // The handler never sees part of a body as if it were all of it.
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
      }
      req.body = std::move(*read);
    }
    auto pending = std::make_shared<PendingRequest>(request);
    try {
      (*handler)(std::move(req), [pending](SchemeResponse r) { pending->answer(std::move(r)); });
    } catch (const std::exception& e) {
      // An exception must not cross into WebKit's C code: answer 500 instead.
      pending->answer({500, {{"Content-Type", "text/plain"}}, e.what()});
    }
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* entry = static_cast<MessageEntry*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    ScriptMessage message;
    TextRef text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                            : jsc_value_to_json(value, 0));
    if (text) message.body = text.get();
    message.page_uri = entry->self->current_uri();
    try {
      entry->handler(message);
    } catch (const std::exception&) {
      // Nothing to answer: a message has no reply of its own.
    }
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkRuntime*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (!self->closing_) self->end_loop({0, false});
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkRuntime*>(data);
    if (event == WEBKIT_LOAD_FINISHED && self->options_.on_page_loaded) {
      const char* uri = webkit_web_view_get_uri(view);
      self->options_.on_page_loaded(uri ? uri : "");
    }
  }

  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkRuntime*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::lock_guard lock(self->uri_mu_);
    self->uri_ = uri ? uri : "";
  }

#ifdef ORVANE_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    Owned<WebKitApplicationInfo, &webkit_application_info_unref> info(
        webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "orvane-dezi");
    webkit_application_info_set_version(info.get(), ORVANE_VERSION_MAJOR, ORVANE_VERSION_MINOR,
                                        ORVANE_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), data);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkRuntime*>(data)->view_;
  }
#endif

  RuntimeOptions options_;
  ObjectRef<WebKitWebContext> context_;
  ObjectRef<WebKitUserContentManager> content_;  // given back before the context
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::list<SchemeHandler> schemes_;          // stable addresses for the callbacks
  std::list<MessageEntry> message_handlers_;  // likewise
  mutable std::mutex uri_mu_;
  std::string uri_;
  RunOutcome outcome_;
  bool loop_ended_ = false;
  bool closing_ = false;
};

}  // namespace

std::unique_ptr<Runtime> make_platform_runtime(const RuntimeOptions& options) {
  return std::make_unique<GtkRuntime>(options);
}

}  // namespace orvane::host::runtime
