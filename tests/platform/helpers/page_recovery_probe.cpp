// Ends the web process of the real GTK shell's launcher window with SIGKILL and reports what the
// window does, one "name value" line per check on standard output:
//   page_recovery_probe
// Run under xvfb-run. The first page's calls are held unanswered; once the reloaded page asks for
// the state again, the held calls are answered ("stale answer") before the new page's get_state
// ("fresh answer"), and the new page's own view of that answer is reported. Then the web process
// is killed three more times, each as soon as its successor's page has called in, and the
// window's content is reported (and pictured into PAGE_RECOVERY_PROBE_PICTURE when set). With PAGE_RECOVERY_PROBE_END_BY_API set, the page's process is
// instead ended through WebKit's own call once the first page has called in, and whether the view
// loads again is reported. Ends with exit code 0.

#include <dirent.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gtk_shell.h"

namespace {

// The live web processes started by this process.
std::vector<pid_t> own_web_processes() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    const std::string name = stat.substr(open + 1, close - open - 1);
    if (parent == getpid() && state != 'Z' && name.rfind("WebKitWebProces", 0) == 0) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

GtkWidget* launcher_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* at = windows; at != nullptr; at = at->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(at->data));
    if (title && std::string(title) == "Velmora Launcher") found = GTK_WIDGET(at->data);
  }
  g_list_free(windows);
  return found;
}

// A picture of the window as it is on the screen.
void save_picture(GtkWidget* window, const char* file) {
  GdkWindow* surface = gtk_widget_get_window(window);
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                                  gdk_window_get_height(surface));
  if (!picture) return;
  gdk_pixbuf_save(picture, file, "png", nullptr, nullptr);
  g_object_unref(picture);
}

struct Probe {
  velmora::GtkShell* shell = nullptr;
  int phase = 0;  // 0 first page, 1 reloaded page, 2 killing quickly, 4 the text shown, 3 done
  std::vector<velmora::PageCall> held;  // the first page's calls
  std::vector<velmora::PageCall> fresh;  // the reloaded page's get_state
  std::set<pid_t> killed;
  int quick_kills = 0;
  bool page_up = false;  // the page loaded since the last kill has called in
  bool text_drawn = false;
};

void kill_web_processes(Probe& probe) {
  for (pid_t pid : own_web_processes()) {
    if (probe.killed.insert(pid).second) kill(pid, SIGKILL);
  }
}

void report_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    char* text = jsc_value_to_string(value);
    std::printf("reloaded_page_state_answer %s\n", text);
    g_free(text);
    g_object_unref(value);
  } else {
    std::printf("reloaded_page_state_answer error %s\n", error ? error->message : "");
    if (error) g_error_free(error);
  }
  std::fflush(stdout);
  probe->phase = 2;
  kill_web_processes(*probe);
  probe->quick_kills = 1;
}

// The reloaded page's get_state has arrived: the first page's calls are answered first, then it.
void answer_both_pages(Probe& probe) {
  for (auto& call : probe.held) call.respond(velmora::json::OrderedJson("stale answer"));
  for (auto& call : probe.fresh) call.respond(velmora::json::OrderedJson("fresh answer"));
  probe.held.clear();
  probe.fresh.clear();
  GtkWidget* window = launcher_window();
  GtkWidget* view = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  if (!view || !WEBKIT_IS_WEB_VIEW(view)) {
    std::printf("reloaded_page_state_answer no view\n");
    probe.phase = 3;
    return;
  }
  // The page's own first get_state promise, as its start-up takes it.
  static constexpr std::string_view body =
      "try { return JSON.stringify(await window.__velmoraBridge.invokeOnce('get_state')); }"
      " catch (e) { return 'rejected ' + String(e); }";
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), body.data(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, report_answer, &probe);
}

// Runs after the shell's own handler of the same end, and its idle task after any reload the
// shell posted from there.
void on_ended_by_api(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  std::printf("ended_by_api %s\n", reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "yes" : "no");
  g_idle_add(+[](gpointer view) -> gboolean {
    std::printf("loading_after_end %s\n", webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view)) ? "yes" : "no");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
  }, view);
  g_timeout_add(500, +[](gpointer shell) -> gboolean {
    static_cast<velmora::GtkShell*>(shell)->exit(0);
    return G_SOURCE_REMOVE;
  }, data);
}

gboolean tick(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (probe->phase == 0 && !probe->held.empty() && std::getenv("PAGE_RECOVERY_PROBE_END_BY_API")) {
    GtkWidget* window = launcher_window();
    GtkWidget* view = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!view || !WEBKIT_IS_WEB_VIEW(view)) return G_SOURCE_CONTINUE;
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_ended_by_api), probe->shell);
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
    probe->phase = 3;
    return G_SOURCE_REMOVE;
  }
  if (probe->phase == 0) {
    for (const auto& call : probe->held) {
      if (call.name == "get_state") {
        kill_web_processes(*probe);
        probe->phase = 1;
        break;
      }
    }
  } else if (probe->phase == 2) {
    GtkWidget* window = launcher_window();
    GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (child && GTK_IS_LABEL(child) && !probe->text_drawn) {
      g_signal_connect_after(child, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        static_cast<Probe*>(data)->text_drawn = true;
        return FALSE;
      }), probe);
      gtk_widget_queue_draw(child);
      probe->phase = 4;
    }
  } else if (probe->phase == 4 && probe->text_drawn) {
    GtkWidget* window = launcher_window();
    GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (child && GTK_IS_LABEL(child)) {
      if (const char* picture = std::getenv("PAGE_RECOVERY_PROBE_PICTURE")) save_picture(window, picture);
      std::printf("quick_kills %d\n", probe->quick_kills);
      std::printf("window_text %s\n", gtk_label_get_text(GTK_LABEL(child)));
      std::printf("markup_used %s\n", gtk_label_get_use_markup(GTK_LABEL(child)) ? "yes" : "no");
      std::fflush(stdout);
    }
    probe->phase = 3;
    probe->shell->exit(0);
    return G_SOURCE_REMOVE;
  }
  if (probe->phase == 2) {
    // A web process killed before it has finished starting takes WebKit's UI side down with it;
    // the next one is killed once its page has called in.
    auto before = probe->killed.size();
    if (probe->page_up && probe->quick_kills < 6) kill_web_processes(*probe);
    if (probe->killed.size() > before) {
      ++probe->quick_kills;
      probe->page_up = false;
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const auto folder = std::filesystem::temp_directory_path() / ("page-recovery-probe-" + std::to_string(getpid()));
  velmora::GtkShell shell({argv[0]}, false);
  Probe probe;
  probe.shell = &shell;
  shell.set_page_call_handler([&probe](velmora::PageCall call) {
    if (probe.phase == 0) {
      probe.held.push_back(std::move(call));
    } else if (probe.phase == 1 && call.name == "get_state" && probe.fresh.empty()) {
      probe.fresh.push_back(std::move(call));
      answer_both_pages(probe);
    } else {
      if (probe.phase == 2) probe.page_up = true;
      call.respond(velmora::error_from_message("held by the probe"));
    }
    return true;
  });
  velmora::WindowOptions options;  // as the launcher's own: transparent, undecorated
  options.browser_data_dir = folder / "browser";
  velmora::Status created = shell.create_window(options);
  std::printf("window %s\n", created ? "ok" : created.error().message.c_str());
  std::fflush(stdout);
  g_timeout_add(20, tick, &probe);
  int code = shell.run();
  std::filesystem::remove_all(folder);
  return code;
}
