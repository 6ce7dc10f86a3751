// The floor of the start-up benchmark: the least a GTK + WebKitGTK program does to show a page
// from a custom scheme that talks back. It opens a 1340 × 760 window, serves one page whose
// module script posts one script message, prints the moment that message arrives
// ("floor-trace: message at <ms since 1970> ms"), and before it the moment its page was first asked
// for ("floor-trace: page request at ..."), and keeps running until it is killed.
// Built by bench/startup-bench.sh.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title>"
    "<script type=\"module\" src=\"/main.js\"></script></head><body>floor</body></html>";
const char kScript[] = "window.webkit.messageHandlers.ready.postMessage('ready');";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  static bool first = true;
  if (first) {
    first = false;
    std::printf("floor-trace: page request at %lld ms\n", static_cast<long long>(g_get_real_time() / 1000));
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  bool script = path && std::strcmp(path, "/main.js") == 0;
  const char* body = script ? kScript : kPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(std::strlen(body)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(body)),
                                   script ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool printed = false;
  if (printed) return;
  printed = true;
  std::printf("floor-trace: message at %lld ms\n", static_cast<long long>(g_get_real_time() / 1000));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "floor", on_request, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1340, 760);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "floor://app/index.html");
  gtk_main();
  return 0;
}
