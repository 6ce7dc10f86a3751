#pragma once
// Automatic updates: with automaticUpdates on, once a second the task looks at the update state
// and the settings and checks, downloads, counts ten seconds down once nothing runs, and installs.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "services/update_install.h"
#include "services/updater.h"

namespace velmora {

struct Store;

inline constexpr std::chrono::seconds kAutoCheckPause{1800};
inline constexpr std::chrono::seconds kRestartCountdown{10};

// The task's own memory between passes.
struct AutoUpdatePlan {
  std::optional<std::chrono::steady_clock::time_point> last_check;
  std::optional<std::chrono::steady_clock::time_point> countdown_start;
};

// One pass; true once the installer runs and the task is over.
bool auto_update_pass(AutoUpdatePlan& plan, Updater& updater, Store& store, const InstallRequest& install,
                      const platform::Clock& clock);

// The task on a thread of its own: 3 s after the start, then one pass and a 1 s pause, until an
// installation starts or the task is destroyed.
class AutoUpdateTask {
 public:
  AutoUpdateTask(std::shared_ptr<Updater> updater, std::shared_ptr<Store> store, InstallRequest install);
  ~AutoUpdateTask();
  AutoUpdateTask(const AutoUpdateTask&) = delete;
  AutoUpdateTask& operator=(const AutoUpdateTask&) = delete;

 private:
  void run();
  bool wait(std::chrono::milliseconds pause);

  std::shared_ptr<Updater> updater_;
  std::shared_ptr<Store> store_;
  InstallRequest install_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmora
