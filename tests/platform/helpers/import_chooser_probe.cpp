// Opens the import chooser of the real GTK shell through the choose_import command and plays the
// user, one "name value" line per check on standard output:
//   import_chooser_probe
// Run under xvfb-run, with GTK's own chooser (no portal). The pack chooser gets a pack file it
// makes (its name holds a blank and a non-ASCII letter) chosen; the folder chooser is cancelled.
// Ends with exit code 0.

#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/core_environment.h"
#include "core/dispatch.h"
#include "imports/commands.h"
#include "platform/gtk_shell.h"
#include "util/json_write.h"

namespace {

struct Script {
  std::mutex mutex;
  std::deque<std::string> answers;  // a path to choose, or "" to cancel
  GtkWidget* described = nullptr;
};

GtkWidget* open_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* at = windows; at != nullptr; at = at->next) {
    GtkWidget* widget = GTK_WIDGET(at->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// Each chooser is described once; a path is chosen and the chooser accepted only once it shows
// that path as selected (the chooser applies a selection after loading the folder).
gboolean play_user(gpointer data) {
  auto* script = static_cast<Script*>(data);
  GtkWidget* dialog = open_chooser();
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  std::lock_guard lock(script->mutex);
  if (script->answers.empty()) return G_SOURCE_CONTINUE;
  const std::string answer = script->answers.front();
  if (dialog != script->described) {
    script->described = dialog;
    GtkWindow* window = GTK_WINDOW(dialog);
    GtkWindow* parent = gtk_window_get_transient_for(window);
    std::printf("title %s\n", gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
    std::printf("modal %s\n", gtk_window_get_modal(window) ? "yes" : "no");
    std::printf("over_launcher %s\n", parent && gtk_window_get_title(parent) ? gtk_window_get_title(parent) : "none");
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
    std::printf("filter %s\n", filter ? gtk_file_filter_get_name(filter) : "none");
    std::fflush(stdout);
    if (!answer.empty()) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), answer.c_str());
    return G_SOURCE_CONTINUE;
  }
  if (answer.empty()) {
    script->answers.pop_front();
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
  }
  gchar* selected = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  const bool ready = selected != nullptr && answer == selected;
  g_free(selected);
  if (!ready) return G_SOURCE_CONTINUE;
  script->answers.pop_front();
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("GTK_USE_PORTAL", "0", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);  // the chooser keeps its own settings; none are written
  gtk_init(&argc, &argv);
  const auto folder = std::filesystem::temp_directory_path() / ("import-chooser-probe-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "packs");
  const std::string pack = (folder / "packs" / "Cool Pack \xC3\xA9.mrpack").string();
  std::fclose(std::fopen(pack.c_str(), "w"));
  velmora::GtkShell shell({argv[0]}, false);
  velmora::WindowOptions options;
  options.title = "Velmora Launcher";
  options.decorated = true;
  options.transparent = false;
  options.min_width = options.width = 800;
  options.min_height = options.height = 600;
  options.browser_data_dir = folder / "browser";
  velmora::Status created = shell.create_window(options);
  std::printf("window %s\n", created ? "ok" : created.error().message.c_str());

  Script script;
  script.answers = {pack, ""};
  g_timeout_add(50, play_user, &script);

  velmora::ManagedStates states;
  auto env = std::make_shared<velmora::CoreEnvironment>();
  env->shell = &shell;
  states.put(env);
  std::thread driver([&] {
    for (bool pick_folder : {false, true}) {
      const velmora::json::Json args{{"folder", pick_folder}};  // the invocation reads it in place
      velmora::Invocation inv("choose_import", args, "main", states);
      auto answer = velmora::choose_import_command(inv);
      const std::string text = answer ? velmora::json::to_compact(*answer) : answer.error().message;
      if (pick_folder) std::printf("folder_answer %s\n", text.c_str());
      else std::printf("pack_answer %s\n", text == velmora::json::to_compact(velmora::json::Json(pack)) ? "the chosen pack" : text.c_str());
      std::fflush(stdout);
    }
    shell.exit(0);
  });
  int code = shell.run();
  driver.join();
  std::filesystem::remove_all(folder);
  return code;
}
