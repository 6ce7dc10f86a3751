/*
 * Keeps windows, tray, events and queued tasks in memory, logs most operations as text in calls_,
 * and lets a test play the user by closing windows, clicking the tray or calling from a page.
 * mutex_ guards all of this state. Handlers are copied out under the lock and called after it is
 * released, since they may call back into the shell. Queued tasks run only when the test asks for
 * it.
 */
#include "support/fake_shell.h"

#include <gtest/gtest.h>

namespace velmora::test {

// Returns a copy, so a test can inspect the log while other threads add to it.
std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<FakeShell::Event> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

FakeShell::FakeWindow FakeShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) {
    // Fails the test but lets it go on with a default window, so later checks may fail as a
    // consequence.
    ADD_FAILURE() << "no window " << label;
    return {};
  }
  return it->second;
}

int FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool FakeShell::restart_requested() const {
  std::lock_guard lock(mutex_);
  return restart_;
}

// Arms a single failure, used up by the next operate() or create_external_window();
// create_window() ignores it. An empty text arms nothing.
void FakeShell::fail_next_window_operation(std::string text) {
  std::lock_guard lock(mutex_);
  next_failure_ = std::move(text);
}

// The close is logged even if no such window exists. Without a handler it is allowed, and only an
// allowed close destroys the window.
CloseDecision FakeShell::user_closes(std::string_view label) {
  CloseRequestHandler handler;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("user_closes " + std::string(label));
    handler = on_close_;
  }
  CloseDecision decision = handler ? handler(std::string(label)) : CloseDecision::allow;
  if (decision == CloseDecision::allow) destroy(label);
  return decision;
}

bool FakeShell::destroy(std::string_view label) {
  std::function<void()> on_destroyed;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    // A window that is already gone, for example because the close handler destroyed it, is
    // reported as false and its callback does not run again.
    if (it == windows_.end()) return false;
    // Copied before the erase, which destroys the options that hold the callback.
    on_destroyed = it->second.external_options.on_destroyed;
    windows_.erase(it);
    calls_.push_back("destroyed " + std::string(label));
  }
  if (on_destroyed) on_destroyed();  // outside the lock: the handler may use the shell
  return true;
}

// Only asks for the decision: the window is not changed and nothing is logged. A window without a
// handler allows every address, while a missing window fails the test and blocks.
NavigationDecision FakeShell::navigate(std::string_view label, const std::string& url) {
  NavigationHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) {
      ADD_FAILURE() << "no window " << label;
      return NavigationDecision::block;
    }
    handler = it->second.external_options.on_navigation;
  }
  return handler ? handler(url) : NavigationDecision::allow;
}

void FakeShell::click_tray_item(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_menu_;
  }
  if (handler) handler(id);
}

void FakeShell::click_tray_icon() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_activate_;
  }
  if (handler) handler();
}

bool FakeShell::page_calls(std::string name, json::Json args, std::function<void(Result<json::OrderedJson>)> respond,
                           std::string window) {
  PageCallHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_call_;
  }
  // With no handler the call is dropped and respond is never invoked, so the return value is the
  // caller's only sign.
  if (!handler) return false;
  return handler(PageCall{std::move(name), std::move(args), std::move(window), std::move(respond)});
}

void FakeShell::run_pending_tasks() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole list lets tasks queue more work without deadlock. What they add waits for
    // the next call: if one task queues another, this call runs the first and the next call runs
    // the second.
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

void FakeShell::set_page_call_handler(PageCallHandler handler) {
  std::lock_guard lock(mutex_);
  on_call_ = std::move(handler);
}

void FakeShell::set_close_request_handler(CloseRequestHandler handler) {
  std::lock_guard lock(mutex_);
  on_close_ = std::move(handler);
}

Status FakeShell::create_window(const WindowOptions& options) {
  std::lock_guard lock(mutex_);
  calls_.push_back("create_window " + options.label);
  // The attempt is in the log even when it is refused as a duplicate.
  if (windows_.count(options.label)) return error_from_message("Window " + options.label + " already exists.");
  FakeWindow window;
  window.options = options;
  window.visible = options.visible;
  window.focused = options.visible;
  window.stepped_corners = options.stepped_corners;
  windows_[options.label] = window;
  return {};
}

Status FakeShell::create_external_window(const ExternalWindowOptions& options) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("create_external_window " + options.label);
    // An armed failure wins over the duplicate check and leaves no window behind.
    if (!next_failure_.empty()) {
      std::string text = std::move(next_failure_);
      next_failure_.clear();
      return error_from_message(text);
    }
    if (windows_.count(options.label)) return error_from_message("Window " + options.label + " already exists.");
    FakeWindow window;
    // The shared fields are copied into the plain options, so window() can be read the same way
    // for both kinds of window.
    window.options.label = options.label;
    window.options.title = options.title;
    window.options.width = options.width;
    window.options.height = options.height;
    window.options.min_width = options.min_width;
    window.options.min_height = options.min_height;
    window.options.decorated = true;
    window.options.transparent = false;
    window.visible = true;
    window.focused = true;
    window.external = true;
    window.external_options = options;
    windows_[options.label] = window;
  }
  // Like the real window, the first page load asks the navigation handler.
  navigate(options.label, options.url);
  // The handler's decision is not used here: the window stays and creation succeeds even if its
  // first page was blocked.
  return {};
}

bool FakeShell::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

// The common path of the window operations: log, then an armed failure, then the lookup, then the
// change. An armed failure is therefore used up even when the label is unknown. `change` runs
// under the lock and must not call the shell.
Status FakeShell::operate(std::string_view operation, std::string_view label,
                          const std::function<void(FakeWindow&)>& change) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::string(operation) + " " + std::string(label));
  if (!next_failure_.empty()) {
    std::string text = std::move(next_failure_);
    // A moved-from string may hold anything, and only an empty one means that no failure is armed.
    next_failure_.clear();
    return error_from_message(text);
  }
  auto it = windows_.find(label);
  if (it == windows_.end()) return error_from_message("Window " + std::string(label) + " not found.");
  change(it->second);
  return {};
}

Status FakeShell::show(std::string_view label) {
  return operate("show", label, [](FakeWindow& w) { w.visible = true; });
}

Status FakeShell::hide(std::string_view label) {
  return operate("hide", label, [](FakeWindow& w) { w.visible = false; });
}

Status FakeShell::unminimize(std::string_view label) {
  return operate("unminimize", label, [](FakeWindow& w) { w.minimized = false; });
}

Status FakeShell::focus(std::string_view label) {
  // Other windows keep their own focused flag, so several can be marked at once.
  return operate("focus", label, [](FakeWindow& w) { w.focused = true; });
}

Status FakeShell::minimize(std::string_view label) {
  return operate("minimize", label, [](FakeWindow& w) { w.minimized = true; });
}

Status FakeShell::maximize(std::string_view label) {
  return operate("maximize", label, [](FakeWindow& w) { w.maximized = true; });
}

Status FakeShell::unmaximize(std::string_view label) {
  return operate("unmaximize", label, [](FakeWindow& w) { w.maximized = false; });
}

Status FakeShell::set_stepped_corners(std::string_view label, bool on) {
  return operate("set_stepped_corners", label, [on](FakeWindow& w) { w.stepped_corners = on; });
}

Result<bool> FakeShell::is_maximized(std::string_view label) const {
  bool maximized = false;
  // The cast is needed because operate() writes the log. This query therefore shows up in calls()
  // and can use up an armed failure.
  auto status = const_cast<FakeShell*>(this)->operate("is_maximized", label,
                                                      [&](FakeWindow& w) { maximized = w.maximized; });
  if (!status) return status.error();
  return maximized;
}

Status FakeShell::start_drag(std::string_view label) {
  // Nothing changes in the window, but the call is still logged and fails for an unknown label.
  return operate("start_drag", label, [](FakeWindow&) {});
}

Status FakeShell::request_close(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("request_close " + std::string(label));
    if (windows_.find(label) == windows_.end()) return error_from_message("Window " + std::string(label) + " not found.");
  }
  // Runs after the lock is released because user_closes() takes it again. Its decision is dropped,
  // so a request that the handler turns down still returns success, and the log holds both
  // "request_close" and "user_closes".
  user_closes(label);
  return {};
}

Status FakeShell::create_tray(const TrayOptions& options, std::function<void(const std::string&)> on_menu,
                              std::function<void()> on_activate) {
  std::lock_guard lock(mutex_);
  calls_.push_back("create_tray " + options.id);
  // A second tray replaces the first along with its handlers.
  tray_ = options;
  tray_created_ = true;
  on_menu_ = std::move(on_menu);
  on_activate_ = std::move(on_activate);
  return {};
}

void FakeShell::emit(std::string_view event, const json::OrderedJson& payload) {
  std::lock_guard lock(mutex_);
  // Events have their own list and do not appear in calls().
  events_.push_back({std::string(event), payload});
}

// The task is only stored, even when the caller is already on the test's main thread;
// run_pending_tasks() runs it.
void FakeShell::run_on_window_thread(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

// The process goes on, so code after an exit still runs in a test, and a later exit overwrites the
// code.
void FakeShell::exit(int code) {
  std::lock_guard lock(mutex_);
  calls_.push_back("exit " + std::to_string(code));
  exit_code_ = code;
}

void FakeShell::restart() {
  std::lock_guard lock(mutex_);
  calls_.push_back("restart");
  restart_ = true;
}

}  // namespace velmora::test
