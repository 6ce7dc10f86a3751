/*
 * Decides what happens to the main window when it is closed, brought back from the tray or hidden
 * during a game. The pieces meet in the Store's restore_after_game flag: closing to the tray and
 * showing the window clear it, and the watcher round consumes it once the last game has ended.
 */
#include "app/main_window.h"

#include <chrono>
#include <thread>

#include "core/events.h"
#include "core/managed_states.h"
#include "core/running_instances.h"

namespace velmora {

// Whatever cannot be read counts as "do not keep open", so a broken state never traps the user in
// a window that won't close. Hiding to the tray clears restore_after_game, or the watcher would
// bring back a window the user has just put away.
CloseDecision on_main_window_close(Shell& shell, const std::string& label) {
  if (label != kMainWindowLabel) return CloseDecision::allow;
  auto store = managed_states().get<Store>();
  if (!store) return CloseDecision::allow;
  bool to_tray = false;
  {
    // The lock ends with this block, before the shell is called.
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
  // last_sent stays as it was, so a change missed now is still sent in a later round.
  if (!running) return;
  if (*running != last_sent) {
    emit_running_instances(&shell, *running);
    last_sent = *running;
  }
  if (store.restore_after_game.load() && !store.client_operation.load() && running->empty()) {
    // The exchange lets one caller alone take the flag; if a close or show cleared it since the
    // load above, nothing is shown.
    if (store.restore_after_game.exchange(false)) {
      // Rounds run on a watcher thread, so the window work is handed to the window's own thread.
      shell.run_on_window_thread([&shell] { show_main_window(shell); });
    }
  }
}

Status add_tray_icon(Shell& shell) {
  return shell.create_tray(
      TrayOptions{},
      [&shell](const std::string& id) {
        if (id == "show") show_main_window(shell);
        else if (id == "quit") shell.exit(0);
      },
      [&shell] { show_main_window(shell); });
}

Status create_tray(Shell& shell) {
  if (auto created = add_tray_icon(shell); !created) return created;
  std::thread([&shell] {
    std::vector<std::string> last_sent;
    while (true) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      auto store = managed_states().get<Store>();
      if (store) watch_running_instances_once(shell, **store, last_sent);
    }
  }).detach();
  return {};
}

}  // namespace velmora
