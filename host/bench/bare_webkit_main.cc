// The baseline: a bare WebKitGTK window that draws a small static page from a
// custom scheme (no application script, no policy, no configuration thread,
// no icon), with a data folder of its own like the host's, and reports its
// page load and its first drawn screen the same way as the host's probe.
// With --cpu it paints on the CPU, without GPU compositing or the DMA-BUF
// renderer, to show what that set-up would give.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>

#include "bench/probe.h"
#include "platform/glib_owned.h"

namespace {

using orvane::host::platform::glib::BytesRef;
using orvane::host::platform::glib::ObjectRef;
using orvane::host::platform::glib::Owned;

// The main element's "login" class is the selector main gives to the probe script, so "drawn" is
// reported once this element is painted. The page loads nothing further.
constexpr char kPage[] =
    "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"UTF-8\"><title>Orvane Dezi</title>"
    "</head><body style=\"margin:0;background:#0f1115;color:#e8eaf0;font-family:system-ui,"
    "sans-serif\"><main class=\"login\" style=\"max-width:420px;margin:120px auto;padding:32px;"
    "border-radius:16px;background:#171a21\"><h1>Orvane Dezi</h1><p>O passo a passo para cada "
    "defeito, na sua bancada.</p><label>E-mail<br><input type=\"email\"></label><p><button>"
    "Receber código</button></p></main></body></html>";

// Every request on the custom scheme gets this one page, whatever its path. The bytes wrap the
// static array without copying. The length leaves out the terminating NUL that sizeof counts.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  BytesRef bytes(g_bytes_new_static(kPage, sizeof kPage - 1));
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  ObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(bytes.get())));
  webkit_uri_scheme_response_set_content_type(response.get(), "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Only the finished event prints, so "loaded" appears once per load.
void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) orvane::host::bench::print_clock("loaded");
}

// Runs when the probe script posts its marks. It prints them after the clock, or prints no detail
// if the value gives no string. It then ends the process with _exit, skipping GTK teardown so
// nothing runs after the report.
void on_drawn(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  orvane::host::platform::glib::TextRef marks(jsc_value_to_string(value));
  orvane::host::bench::print_clock("drawn", marks ? marks.get() : "");
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  namespace bench = orvane::host::bench;
  // Only the first argument is looked at; any other leaves the GPU path.
  const bool cpu = argc > 1 && std::string(argv[1]) == "--cpu";
  // This is set before any web context or view is made. FALSE keeps a value already in the
  // environment.
  if (cpu) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(nullptr, nullptr);
  // The benchmark points the XDG folders at a temporary home, so these folders are either kept
  // from earlier runs or new.
  const std::string data = std::string(g_get_user_data_dir()) + "/orvane-bare-webkit";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/orvane-bare-webkit";
  ObjectRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  ObjectRef<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "orvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvane");
  // The scheme is registered on the context before the view exists, so the first load already
  // reaches on_request.
  webkit_web_context_register_uri_scheme(context.get(), "orvane", &on_request, nullptr, nullptr);

  ObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The probe is injected at document start in the top frame, so its observer sees the login
  // element appear.
  const std::string script = bench::first_screen_script(".login");
  Owned<WebKitUserScript, &webkit_user_script_unref> probe(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), probe.get());
  const std::string signal = std::string("script-message-received::") + bench::kProbeHandler;
  // The handler is connected before it is registered, so no message can arrive unheard.
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(&on_drawn), nullptr);
  webkit_user_content_manager_register_script_message_handler(content.get(), bench::kProbeHandler);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);  // GTK's own, with the view in it
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content.get(), nullptr));
  // With --cpu, compositing is also turned off through the view's own settings, in addition to the
  // DMA-BUF variable above.
  if (cpu) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "orvane://localhost/index.html");
  gtk_widget_show_all(window);
  // The process ends through on_drawn's _exit, or is killed by the benchmark when its 30-second
  // deadline passes.
  gtk_main();
  return 0;
}
