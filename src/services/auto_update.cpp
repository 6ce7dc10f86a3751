/*
 * Steps unattended updating as a state machine, about once a second, from a background thread. A
 * pass takes a snapshot of the update state and the settings, then makes at most one move: check,
 * download, advance the countdown or start the installation. What must survive between passes
 * lives in the plan, which belongs to the loop alone; the destructor reaches the thread through
 * the stop flag and its condition variable.
 */
#include "services/auto_update.h"

#include "core/running_instances.h"
#include "core/store.h"
#include "services/update_check.h"
#include "services/update_download.h"

namespace velmora {
namespace {

// When the running instances cannot be determined the answer is busy, which puts a restart off; an
// unset content_operation_running counts as idle.
bool launcher_busy(Updater& updater, Store& store) {
  if (store.client_operation.load()) return true;
  auto running = running_instance_ids(store);
  if (!running || !running->empty()) return true;
  return updater.content_operation_running && updater.content_operation_running();
}

void check_now(AutoUpdatePlan& plan, Updater& updater, Store& store, const platform::Clock& clock) {
  plan.countdown_start.reset();
  // Stamped before the check and whatever its result, so a failing check also waits out the pause.
  plan.last_check = clock.monotonic_now();
  (void)check_for_update(updater, store);
}

}  // namespace

bool auto_update_pass(AutoUpdatePlan& plan, Updater& updater, Store& store, const InstallRequest& install,
                      const platform::Clock& clock) {
  const UpdateState state = update_state_snapshot(updater);
  Settings settings = [&] {
    auto held = store.settings.lock();
    return held ? clone_settings(**held) : default_settings();
  }();
  if (!settings.automaticUpdates) {
    plan.countdown_start.reset();
    if (state.status == "restarting") set_update_restart_disabled(updater);
    return false;
  }
  if (updater.busy.load()) return false;
  if (state.channel != settings.releaseChannel) {
    check_now(plan, updater, store, clock);
    return false;
  }
  const auto now = clock.monotonic_now();
  if (state.status == "current" || state.status == "unconfigured" || state.status == "error") {
    // After a check at 0 s, a pass at 1,799 s does nothing and one at 1,800 s checks again; with
    // no check yet it checks at once.
    if (!plan.last_check || now - *plan.last_check >= kAutoCheckPause) {
      check_now(plan, updater, store, clock);
    } else {
      plan.countdown_start.reset();
    }
    return false;
  }
  if (state.status == "available") {
    plan.countdown_start.reset();
    (void)download_pending_update(updater, store);
    return false;
  }
  if (state.status != "ready" && state.status != "restarting") {
    plan.countdown_start.reset();
    return false;
  }
  const bool busy = launcher_busy(updater, store);
  if (!plan.countdown_start) {
    if (busy) {
      set_update_waiting(updater);
    } else {
      plan.countdown_start = now;
      set_update_restarting(updater);
    }
    return false;
  }
  // Work begun during the countdown cancels it, and the full ten seconds start over once the
  // launcher is idle.
  if (busy) {
    plan.countdown_start.reset();
    set_update_waiting(updater);
    return false;
  }
  if (now - *plan.countdown_start < kRestartCountdown) return false;
  if (auto started = start_update_install(updater, store, install); !started) {
    plan.countdown_start.reset();
    plan.last_check = now;
    set_update_error(updater, started.error().message);
    return false;
  }
  return true;
}

AutoUpdateTask::AutoUpdateTask(std::shared_ptr<Updater> updater, std::shared_ptr<Store> store, InstallRequest install)
    : updater_(std::move(updater)), store_(std::move(store)), install_(std::move(install)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Without a thread the launcher works on; updates stay manual.
  }
}

AutoUpdateTask::~AutoUpdateTask() {
  {
    // Setting the flag under the mutex keeps the change from falling between wait's test of it and
    // its sleep, where the notification would be lost.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool AutoUpdateTask::wait(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  // True when the pause ran out, false when the task is stopping; the predicate absorbs spurious
  // wake-ups.
  return !wake_.wait_for(lock, pause, [this] { return stopping_; });
}

void AutoUpdateTask::run() {
  AutoUpdatePlan plan;
  if (!wait(std::chrono::seconds(3))) return;
  while (!auto_update_pass(plan, *updater_, *store_, install_, platform::real_clock())) {
    if (!wait(std::chrono::seconds(1))) return;
  }
}

}  // namespace velmora
