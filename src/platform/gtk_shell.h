#pragma once
// The shell on GTK 3 and WebKitGTK 4.1: one toplevel window per label. The launcher's windows show
// the application scheme and carry the page bridge (a script-message handler named "invoke");
// outside-page windows get a web context of their own with neither.

#include <memory>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace velmora {

// True when the process was started for WebDriver: "--automation" among the arguments, or
// WEBKIT_INSPECTOR_SERVER set by WebKitWebDriver.
bool automation_requested(int argc, char** argv);

class GtkShell final : public Shell {
 public:
  // gtk_init must have run on this thread, which becomes the window thread. `arguments` are
  // the program's own (argv[0] first), kept for restart().
  GtkShell(std::vector<std::string> arguments, bool automation);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the event loop until exit() or the main window is gone; answers the exit code.
  int run();

  void set_page_call_handler(PageCallHandler handler) override;
  void set_close_request_handler(CloseRequestHandler handler) override;
  Status create_window(const WindowOptions& options) override;
  Status create_external_window(const ExternalWindowOptions& options) override;
  bool has_window(std::string_view label) const override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status minimize(std::string_view label) override;
  Status maximize(std::string_view label) override;
  Status unmaximize(std::string_view label) override;
  Result<bool> is_maximized(std::string_view label) const override;
  Status set_stepped_corners(std::string_view label, bool on) override;
  Status start_drag(std::string_view label) override;
  Status request_close(std::string_view label) override;
  Status create_tray(const TrayOptions& options, std::function<void(const std::string&)> on_menu,
                     std::function<void()> on_activate) override;
  void emit(std::string_view event, const json::OrderedJson& payload) override;
  void run_on_window_thread(std::function<void()> task) override;
  void choose_import_path(bool folder, std::function<void(Result<std::string>)> done) override;
  void exit(int code) override;
  void restart() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora
