#pragma once
// Keeping the launcher reachable while its window is away: close to tray, bringing the window
// back, the tray icon and the running-game watcher.

#include <string>
#include <vector>

#include "core/store.h"
#include "platform/shell.h"

namespace velmora {

// The close-request handler: with closeToTray on, the main window is hidden instead of closed.
CloseDecision on_main_window_close(Shell& shell, const std::string& label);

// Clears the restore-after-game flag, then unminimizes, shows and focuses the main window.
void show_main_window(Shell& shell);

// One round of the running-game watcher: emits "running-instances" when the list changed since
// `last_sent` (which then holds the new list), and shows the window again once no game runs
// when a launch had hidden it.
void watch_running_instances_once(Shell& shell, Store& store, std::vector<std::string>& last_sent);

// Builds the tray icon: "show" and a click on the icon bring the window back, "quit" ends with 0.
Status add_tray_icon(Shell& shell);

// Builds the tray ("show" and "quit") and starts the watcher thread, which checks every 2 s.
Status create_tray(Shell& shell);

}  // namespace velmora
