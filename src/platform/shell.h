#pragma once
// The window system as the core sees it: the main window and its web view, the page bridge,
// events, the tray, and the lifetime of the process. The GTK implementation lives in
// gtk_shell.h; tests use a recording fake.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_answer.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kProductName = "Velmora Launcher";
// Shown instead of the page when its web process kept ending under the window.
inline constexpr std::string_view kPageLostText =
    "The launcher's page could not be shown. Please restart Velmora Launcher.";
inline constexpr std::string_view kPickerUnavailableText =
    "The file picker could not be opened. Try again or drop the archive onto the instances panel.";

struct WindowOptions {
  std::string label{kMainWindowLabel};
  std::string title{kProductName};
  int width = 1340;  // initial inner size, logical pixels
  int height = 760;
  int min_width = 1340;  // the window may grow but never shrink below this
  int min_height = 760;
  bool decorated = false;   // the page draws its own title bar
  bool transparent = true;  // window and page background fully transparent
  bool centered = true;
  bool visible = true;  // false for a start with --autostart
  std::filesystem::path browser_data_dir;  // the web view's profile (storage and cache)
  bool hardware_acceleration = true;
  bool stepped_corners = true;  // the window's corners cut in 8-, 4- and 2-pixel steps
};

// One command call from a page. `respond` may be called from any thread, once.
struct PageCall {
  std::string name;
  json::Json args;
  std::string window;  // label of the calling window
  std::function<void(Result<json::AnswerJson>)> respond;
};

// Runs a page's call; false when no command has that name (the shell then answers
// "Command <name> not found").
using PageCallHandler = std::function<bool(PageCall)>;

enum class CloseDecision { allow, prevent };
// Asked on the window thread when the user (or request_close) wants a window closed.
using CloseRequestHandler = std::function<CloseDecision(const std::string& label)>;

enum class NavigationDecision { allow, block };
// Asked on the window thread before every navigation of an outside-page window (its first load
// included); a blocked navigation never reaches the network.
using NavigationHandler = std::function<NavigationDecision(const std::string& url)>;

// A window that shows an outside page (the Microsoft sign-in). It never gets the page bridge or
// the application scheme: its page cannot call commands and cannot load the launcher's files.
struct ExternalWindowOptions {
  std::string label;
  std::string title;
  std::string url;  // the first page
  int width = 800;  // initial inner size, logical pixels
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  std::filesystem::path browser_data_dir;  // the view's own profile; empty: kept in memory only
  NavigationHandler on_navigation;          // none: every navigation is allowed
  // Runs once on the window thread when the window is gone, whoever closed it.
  std::function<void()> on_destroyed;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TrayOptions {
  std::string id = "velmora";
  std::string tooltip{kProductName};
  std::vector<TrayMenuItem> items = {{"show", "Open Velmora Launcher"}, {"quit", "Quit launcher"}};
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Installed before the window is created; the handlers run on the window thread.
  virtual void set_page_call_handler(PageCallHandler handler) = 0;
  virtual void set_close_request_handler(CloseRequestHandler handler) = 0;

  virtual Status create_window(const WindowOptions& options) = 0;
  // Opens a decorated, visible window with an outside page. Safe from any thread: from another
  // one it waits until the window thread has created the window (the event loop must be running).
  virtual Status create_external_window(const ExternalWindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) const = 0;

  // Window operations by label; a window that does not exist is an error. Called from another
  // thread, an operation is handed to the window thread and its error is not seen; has_window
  // and is_maximized answer on the window thread only.
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status focus(std::string_view label) = 0;
  virtual Status minimize(std::string_view label) = 0;
  virtual Status maximize(std::string_view label) = 0;
  virtual Status unmaximize(std::string_view label) = 0;
  virtual Result<bool> is_maximized(std::string_view label) const = 0;
  // Cuts the window's corners in 8-, 4- and 2-pixel steps (at any size it takes), or gives the
  // window back its plain rectangle.
  virtual Status set_stepped_corners(std::string_view label, bool on) = 0;
  virtual Status start_drag(std::string_view label) = 0;
  // Asks the window to close exactly as the user would; the close-request handler decides.
  virtual Status request_close(std::string_view label) = 0;

  // `on_menu` gets the id of the chosen item, `on_activate` runs when the icon itself is
  // clicked (where the panel reports that). A tray that cannot be shown is not an error.
  virtual Status create_tray(const TrayOptions& options, std::function<void(const std::string&)> on_menu,
                             std::function<void()> on_activate) = 0;

  // Pushes an event to every page; safe from any thread.
  virtual void emit(std::string_view event, const json::OrderedJson& payload) = 0;
  // Runs `task` on the window thread later; safe from any thread.
  virtual void run_on_window_thread(std::function<void()> task) = 0;

  // Shows the system's file chooser for an import source over the main window: a pack archive
  // (.mrpack, .zip), or a folder when `folder` is set. `done` gets the chosen path, "" when the
  // user cancelled, or kPickerUnavailableText; it runs once, on any thread. Safe from any thread.
  virtual void choose_import_path(bool folder, std::function<void(Result<std::string>)> done) {
    (void)folder;
    done(error_from_message(kPickerUnavailableText));
  }

  // Ends the event loop; the process exits with `code`. Safe from any thread.
  virtual void exit(int code) = 0;
  // Ends the event loop and starts the same program again with the same arguments.
  virtual void restart() = 0;
};

}  // namespace velmora
