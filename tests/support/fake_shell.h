#pragma once
// A Shell without a window system: records every call, lets tests play the user (close
// requests, tray clicks, page calls) and captures emitted events.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace velmora::test {

class FakeShell final : public Shell {
 public:
  struct FakeWindow {
    WindowOptions options;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool stepped_corners = false;        // as created, then as set_stepped_corners left it
    bool external = false;               // made by create_external_window
    ExternalWindowOptions external_options;  // its options (url, handlers, sizes)
  };
  struct Event {
    std::string name;
    json::OrderedJson payload;  // members in the order they were sent
  };

  // Every call as "<operation> <label>" ("show main", "create_window main", "exit 0", ...).
  std::vector<std::string> calls() const;
  std::vector<Event> events() const;
  // Copy of a window's state; a test failure when there is none.
  FakeWindow window(std::string_view label) const;
  int exit_code() const;  // -1 while exit() was not called
  bool restart_requested() const;
  const TrayOptions* tray() const { return tray_created_ ? &tray_ : nullptr; }

  // Makes the next operation on any window fail with this text (once).
  void fail_next_window_operation(std::string text);

  // Plays the user closing a window: asks the close handler; the window goes when allowed.
  CloseDecision user_closes(std::string_view label);
  void click_tray_item(const std::string& id);
  void click_tray_icon();
  // Plays a page call; answers false when the handler does not know the command.
  bool page_calls(std::string name, json::Json args, std::function<void(Result<json::OrderedJson>)> respond,
                  std::string window = "main");
  // Plays a navigation of an outside-page window: its handler's answer (allow without one). The
  // window must exist.
  NavigationDecision navigate(std::string_view label, const std::string& url);
  // Plays the window going away without asking anyone (as the window system or a page closing
  // itself would); runs its destroyed handler. False when there is no such window.
  bool destroy(std::string_view label);

  // Runs the tasks handed to run_on_window_thread so far.
  void run_pending_tasks();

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
  void exit(int code) override;
  void restart() override;

 private:
  Status operate(std::string_view operation, std::string_view label, const std::function<void(FakeWindow&)>& change);

  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
  std::vector<Event> events_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::vector<std::function<void()>> tasks_;
  PageCallHandler on_call_;
  CloseRequestHandler on_close_;
  TrayOptions tray_;
  bool tray_created_ = false;
  std::function<void(const std::string&)> on_menu_;
  std::function<void()> on_activate_;
  std::string next_failure_;
  int exit_code_ = -1;
  bool restart_ = false;
};

}  // namespace velmora::test
