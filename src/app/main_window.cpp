#include "app/main_window.h"

#include <chrono>
#include <system_error>

#include "core/events.h"
#include "core/managed_states.h"
#include "core/running_instances.h"

namespace velmora {

CloseDecision on_main_window_close(Shell& shell, const std::string& label) {
  if (label != kMainWindowLabel) return CloseDecision::allow;
  auto store = managed_states().get<Store>();
  if (!store) return CloseDecision::allow;
  bool to_tray = false;
  {
    auto settings = (*store)->settings.lock();
    if (!settings) return CloseDecision::allow;
    to_tray = (**settings).closeToTray;
  }
  if (!to_tray) return CloseDecision::allow;
  (*store)->restore_after_game.store(false);
  (void)shell.hide(kMainWindowLabel);
  return CloseDecision::prevent;
}

void show_main_window(Shell& shell) {
  if (auto store = managed_states().get<Store>()) (*store)->restore_after_game.store(false);
  if (!shell.has_window(kMainWindowLabel)) return;
  (void)shell.unminimize(kMainWindowLabel);
  (void)shell.show(kMainWindowLabel);
  (void)shell.focus(kMainWindowLabel);
}

void watch_running_instances_once(Shell& shell, Store& store, std::vector<std::string>& last_sent) {
  auto running = running_instance_ids(store);
  if (!running) return;
  if (*running != last_sent) {
    emit_running_instances(&shell, *running);
    last_sent = *running;
  }
  if (store.restore_after_game.load() && !store.client_operation.load() && running->empty()) {
    if (store.restore_after_game.exchange(false)) {
      shell.run_on_window_thread([&shell] { show_main_window(shell); });
    }
  }
}

Status create_tray(Shell& shell) {
  return shell.create_tray(
      TrayOptions{},
      [&shell](const std::string& id) {
        if (id == "show") show_main_window(shell);
        else if (id == "quit") shell.exit(0);
      },
      [&shell] { show_main_window(shell); });
}

RunningGameWatcher::RunningGameWatcher(Shell& shell) : shell_(shell) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: no "running-instances" events and no restore after a game; nothing else changes.
  }
}

RunningGameWatcher::~RunningGameWatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RunningGameWatcher::run() {
  std::vector<std::string> last_sent;
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::seconds(2), [this] { return stopping_; })) {
    lock.unlock();
    if (auto store = managed_states().get<Store>()) watch_running_instances_once(shell_, **store, last_sent);
    lock.lock();
  }
}

}  // namespace velmora
