#pragma once
// Keeping the launcher reachable while its window is away: close to tray, bringing the window
// back, the tray icon and the running-game watcher.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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
Status create_tray(Shell& shell);

// The running-game watcher: a thread of its own that runs one round every 2 s (the first 2 s
// after it started) on the Store registered at that moment. It runs with or without a tray,
// until the object is destroyed; the launcher keeps it for the whole process.
class RunningGameWatcher {
 public:
  // A thread that cannot be started leaves the watcher idle; the launcher works on without it.
  explicit RunningGameWatcher(Shell& shell);
  ~RunningGameWatcher();
  RunningGameWatcher(const RunningGameWatcher&) = delete;
  RunningGameWatcher& operator=(const RunningGameWatcher&) = delete;

  bool running() const { return thread_.joinable(); }

 private:
  void run();

  Shell& shell_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmora
