/*
 * Takes one instance from the launch request to a running game. launch_instance claims the client
 * operation and reports a failure, while run_launch does the steps in order: settings snapshot,
 * running check, session, packages, optional loader plan, start, client list, last-played time and
 * after-launch action. The start itself goes through spawn_client_process on the blocking pool,
 * which picks the loader or the native path. Each step needs the results of earlier ones, and the
 * first error before the client is listed ends the launch.
 */
#include "instances/launch.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "core/async_runtime.h"
#include "core/settings_save.h"
#include "core/store.h"
#include "auth/session_refresh.h"
#include "core/events.h"
#include "core/running_instances.h"
#include "platform/shell.h"
#include "instances/loader_start.h"
#include "runtime/client_build.h"
#include "runtime/minecraft_client.h"
#include "runtime/package_files.h"
#include "runtime/runtime_cache.h"

namespace velmora {
namespace {

// A system clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t now_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The native build and the Java 21 program the start runs, then the start itself.
Result<RunningClient> spawn_native_client(NativeStart start, const ProgressSink& progress, ReadyWait wait) {
  const auto cache = runtimes_dir();
  auto build = native_client_runtime(cache, start.profile.version);
  if (!build) return build.error();
  auto java = java_for_package(cache, 21);
  if (!java) return java.error();
  const auto& [folder, runtime] = *build;
  start.build = NativeBuild{folder, runtime.mainClass, runtime.classpath, runtime.assetIndex, runtime.sha256};
  start.java = *java;
  return start_native_client(start, progress, wait);
}

// Runs on the blocking pool: the start with the launch plan when there is one, else the native
// build. The plan, and the content lock it holds, is released when the start returns.
Result<RunningClient> spawn_client_process(NativeStart start, std::optional<LoaderLaunchPlan> plan,
                                           const ProgressSink& progress, ReadyWait wait) {
  // The plan decides the path here, not the runtime name; run_launch fills it for every runtime
  // other than "native".
  if (!plan) return spawn_native_client(std::move(start), progress, wait);
  LoaderStart loader{start.profile, std::move(start.settings), start.dataFolder, std::move(start.session)};
  return start_loader_client(loader, std::move(*plan), progress, wait);
}

// Step by step after the flag is claimed; the error is reported by the caller.
Status run_launch(const LaunchContext& context, const std::string& id) {
  Store& store = context.store;
  auto report = [&](const LaunchProgress& progress) { emit_launch_progress(store, context.shell, progress); };
  report(LaunchProgress{id, "preparing", "Preparing instance", {}, {}});

  // The launch works from this one copy, so settings changed while it runs do not alter its
  // checks, its game options or its after-launch action.
  auto snapshot = store.settings_copy();
  if (!snapshot) return snapshot.error();
  const Profile* profile = find_profile(snapshot->profiles, id);
  if (!profile) return error_from_message("Instance not found.");
  const Profile chosen = *profile;

  auto running = running_instance_ids(store);
  if (!running) return running.error();
  // The same instance is refused even when multiple instances are allowed. If only b runs,
  // starting a gets past this check and is refused by the next one unless the setting allows it.
  if (std::find(running->begin(), running->end(), id) != running->end())
    return error_from_message("This instance is already running.");
  if (!running->empty() && !snapshot->allowMultipleInstances)
    return error_from_message("A client is already running. Enable multiple instances to start another.");

  report(LaunchProgress{id, "authentication", "Checking Minecraft session", {}, {}});
  auto session = require_fresh_session(context.auth);
  if (!session) return session.error();

  // The start gets a clone of its own to move away, because the snapshot is still read below for
  // the downloads and the after-launch action.
  Settings start_settings = clone_settings(*snapshot);
  auto data_folder = store.data_folder();
  if (!data_folder) return data_folder.error();

  // Runs for native and loader instances alike; the loader preparation below comes on top of it.
  if (auto prepared = prepare_client_build(chosen, *snapshot, report, context.serviceBase); !prepared) return prepared;
  std::optional<LoaderLaunchPlan> plan;
  if (chosen.runtime != "native") {
    ClientPreparation preparation{*data_folder, runtimes_dir(), chosen, snapshot->concurrentDownloads, report,
                                  context.content};
    auto prepared = prepare_loader_runtime(preparation);
    if (!prepared) return prepared.error();
    plan = std::move(*prepared);
  }

  NativeStart start;
  start.profile = chosen;
  start.settings = std::move(start_settings);
  start.dataFolder = *data_folder;
  start.session = std::move(*session);
  // The start runs on the blocking pool; nothing comes back when that task ended without an answer.
  // The blocking task must be copyable, so the move-only plan travels in a shared holder.
  auto held_plan = std::make_shared<std::optional<LoaderLaunchPlan>>(std::move(plan));
  auto started = run_blocking([start = std::move(start), held_plan, progress = ProgressSink(report),
                               wait = context.ready]() mutable {
    // Moving out of an optional would leave it holding a moved-from plan; std::exchange empties
    // the shared holder, so the task's argument is the plan's sole owner.
    return spawn_client_process(std::move(start), std::exchange(*held_plan, std::nullopt), progress, wait);
  });
  // Two layers of result: the outer one tells whether the task answered at all, the inner one
  // whether the game started.
  if (!started) return error_from_message("Unable to prepare client launch.");
  if (!*started) return started->error();

  {
    // The enclosing block ends the hold on the client list before the settings are updated, so the
    // two are not held together.
    auto clients = store.running_clients.lock();
    if (!clients) return error_from_message(kInstanceBusy);
    (**clients).push_back(std::move(**started));
  }

  (void)store.update_settings([&](Settings& draft) -> Status {
    // Looked up again because the draft can differ from the snapshot. The outcome is dropped on
    // purpose of the running game: a last-played time that cannot be saved does not turn a started
    // client into a failed launch.
    Profile* entry = find_profile(draft.profiles, id);
    if (!entry) return error_from_message("Instance not found.");
    entry->lastPlayed = now_millis();
    return {};
  });

  report(LaunchProgress{id, "running", "Client process started", {}, {}});

  const std::string& action = snapshot->postLaunchAction;
  if (action == "close" && context.shell) {
    // A detached thread lets this launch return its answer before the exit, 350 ms later by
    // default. It copies the shell pointer and the delay because the context may be gone by then;
    // the shell itself must outlive the delay.
    std::thread([shell = context.shell, delay = context.closeDelay] {
      std::this_thread::sleep_for(delay);
      shell->exit(0);
    }).detach();
  } else if (action == "hide") {
    // Set before the window is hidden, and also when there is no shell. Actions other than "close"
    // and "hide" leave the window as it is.
    store.restore_after_game.store(true);
    if (context.shell) (void)context.shell->hide(context.window);
  }
  return {};
}

}  // namespace

Status launch_instance(const LaunchContext& context, std::string_view instance_id, bool local_test) {
  if (local_test) return error_from_message("Sign in with Microsoft to launch Minecraft.");
  // Kept in a local variable through run_launch and the error report, so the claim spans the whole
  // launch. A refusal here or above returns without sending a progress event.
  auto claim = context.store.claim_client_operation();
  if (!claim) return error_from_message(kClientAlreadyStarting);
  const std::string id(instance_id);
  Status outcome = run_launch(context, id);
  if (!outcome)
    emit_launch_progress(context.store, context.shell, LaunchProgress{id, "error", outcome.error().message, {}, {}});
  return outcome;
}

}  // namespace velmora
