#include "app/window_app.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/command_table.h"
#include "app/main_window.h"
#include "app/setup.h"
#include "platform/gtk_shell.h"

namespace velmora {
namespace {

constexpr int kFatalExitCode = 101;

// A desktop user never sees standard error, so a fatal start also says why in a message box.
int fatal_start(const std::string& text, bool display_ready) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  if (display_ready) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                               "Velmora Launcher could not start");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Velmora Launcher");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  return kFatalExitCode;
}

}  // namespace

int run_window_app(const std::vector<std::string>& args, int argc, char** argv) {
  bool display_ready = gtk_init_check(&argc, &argv);
  auto prepared = prepare_start(args);
  if (!prepared) return fatal_start(prepared.error().message, display_ready);
  if (!display_ready) return fatal_start("Unable to start Velmora Launcher: no display is available.", false);

  GtkShell shell(args, automation_requested(argc, argv));
  shell.set_page_call_handler([](PageCall call) {
    return dispatch_command(Invoke{std::move(call.name), std::move(call.args), std::move(call.window),
                                   std::move(call.respond)});
  });
  shell.set_close_request_handler([&shell](const std::string& label) { return on_main_window_close(shell, label); });

  bool with_tray = std::getenv("VELMORA_NO_TRAY") == nullptr;
  if (auto ready = finish_setup(shell, std::move(*prepared), args, with_tray); !ready)
    return fatal_start(ready.error().message, true);
  int code = shell.run();
  // The running-game watcher and any task still waiting on the network keep using the shell and
  // the managed states; end the process here instead of tearing those down under them.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace velmora
