// The baseline: a bare WebKitGTK window that loads the same page from the same
// scheme (files from the same table, no policy, no configuration thread, no
// icon) and reports the load the same way as the host's probe.
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "assets/asset_table.h"

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto body = orvane::host::assets::embedded_assets().get(path);
  if (!body) body = orvane::host::assets::embedded_assets().get("/index.html");
  const char* type = path.ends_with(".js") || path.ends_with(".mjs") ? "text/javascript"
                     : path.ends_with(".css")                        ? "text/css"
                                                                     : "text/html";
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(r, type);
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::printf("loaded %lld\n", ts.tv_sec * 1000000000LL + ts.tv_nsec);
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "orvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvane");
  webkit_web_context_register_uri_scheme(context, "orvane", &on_request, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "orvane://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
