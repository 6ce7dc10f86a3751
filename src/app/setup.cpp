/*
 * Takes a normal start from the command line to a running launcher in two halves. prepare_start
 * works without a window system and hands over a PreparedStart, whose future may still be filling
 * the runtime cache; finish_setup opens the window, waits for that future and then registers the
 * managed states that the commands look up. The order matters: settings are read for the window
 * before they move into the Store, and the states exist before the tray and the watcher that use
 * them.
 */
#include "app/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/app_config.h"
#include "core/core_environment.h"
#include "app/main_window.h"
#include "core/managed_states.h"
#include "core/settings_file.h"
#include "app/start_modes.h"
#include "core/store.h"
#include "auth/auth.h"
#include "auth/browser_login.h"
#include "auth/device_login.h"
#include "content/required_projects.h"
#include "imports/unfinished_imports.h"
#include "modrinth/content_manager.h"
#include "platform/autostart.h"
#include "platform/detached_start.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/open_external.h"
#include "runtime/runtime_status.h"
#include "services/auto_update.h"
#include "services/updater.h"
#include "platform/atomic_file.h"
#include "util/json_write.h"

namespace velmora {

Status write_account_bridge_file(const std::filesystem::path& roaming, const std::filesystem::path& data_folder,
                                 const std::filesystem::path& executable) {
  json::Json file = {{"directory", data_folder.string()}, {"executable", executable.string()}};
  // Launchers starting at once share the staging file; take turns so none renames a half-written one.
  auto folder = roaming / "Velmora";
  if (auto made = platform::create_directories(folder); !made) return made;
  // Held until the function returns, so it covers the write below.
  auto lock = platform::lock_file(folder / "account-bridge.lock");
  if (!lock) return lock.error();
  return write_file_atomically(folder / "account-bridge.json", json::to_compact(file));
}

std::string settings_file_advice(const std::filesystem::path& settings_path, SettingsFault fault) {
  const std::string named = "The settings file " + settings_path.filename().string() + " in " + settings_path.parent_path().string();
  // A file that could not be read may be whole: removing it would forget every instance.
  if (fault == SettingsFault::unreadable)
    return named + " could not be read and was left as it is; start again once the system can read it.";
  return named + " could not be used; fix it, or remove it to start with the default settings.";
}

namespace {

// init_runtime_cache on a thread of its own, or here when no thread can be started.
std::future<Status> start_runtime_cache(const std::filesystem::path& data_folder) {
  try {
    // The folder is captured by copy because the thread can outlive the caller's reference. A
    // future from std::async also waits in its destructor, so an early return elsewhere still lets
    // the cache work finish before the future is gone.
    return std::async(std::launch::async, [data_folder] { return init_runtime_cache(data_folder); });
  } catch (const std::system_error&) {
    // A promise that is already fulfilled gives callers the same kind of future, so they need not
    // know which way the cache was prepared.
    std::promise<Status> done;
    done.set_value(init_runtime_cache(data_folder));
    return done.get_future();
  }
}

}  // namespace

Result<PreparedStart> prepare_start(const std::vector<std::string>& args) {
  auto data = resolve_data_folder(args, std::getenv("VELMORA_LAUNCHER_DATA_DIR"));
  if (!data) return data.error();
  // The folder must exist before the cache thread starts writing below it.
  if (auto made = platform::create_directories(data->path); !made) return made.error();
  std::future<Status> cache = start_runtime_cache(data->path);

  auto settings_path = data->path / "launcher-settings.json";
  // Starts as the cautious case: unless the loader reports otherwise, the advice does not suggest
  // removing the file.
  SettingsFault fault = SettingsFault::unreadable;
  auto settings = load_settings_file(settings_path, &fault);
  if (!settings) {
    if (auto ready = cache.get(); !ready) return ready.error();
    return error_from_message(settings.error().message + "\n" + settings_file_advice(settings_path, fault));
  }
  // An import killed part-way is settled before anything lists the instances; what could not be
  // settled stays as it is for the next start, and is said.
  for (const auto& problem : remove_unfinished_imports(data->path / "instances", settings->profiles)) {
    std::fprintf(stderr, "An interrupted import was not settled: %s\n", problem.message.c_str());
    std::fflush(stderr);
  }
  return PreparedStart{std::move(*data), std::move(settings_path), std::move(*settings), std::move(cache)};
}

// The shell must outlive the managed states, since several of them keep a pointer or reference to
// it. An error returns at once and leaves the states registered so far in place.
Status finish_setup(Shell& shell, PreparedStart prepared, const std::vector<std::string>& args, bool with_tray) {
  auto* data = &prepared.data;
  auto* settings = &prepared.settings;
  auto& settings_path = prepared.settings_path;

  WindowOptions window;
  // With --autostart among the arguments the window is created hidden.
  window.visible = std::find(args.begin(), args.end(), "--autostart") == args.end();
  window.hardware_acceleration = settings->hardwareAcceleration;
  window.stepped_corners = settings->pixelCorners;
  // Each rendering mode has its own browser data folder, so switching hardware acceleration on
  // moves from webview-software to webview-hardware and the two never share files.
  window.browser_data_dir = data->path / (settings->hardwareAcceleration ? "webview-hardware" : "webview-software");
  if (auto created = shell.create_window(window); !created) return created;
  // get() may be called once and only on a valid future; an empty one means the cache is ready
  // already. Waiting after the window is created lets both proceed side by side.
  if (prepared.runtime_cache.valid()) {
    if (auto cache = prepared.runtime_cache.get(); !cache) return cache;
  }

  // This only switches the entry on, and a failure does not stop the start.
  if (settings->startWithSystem) (void)platform::set_autostart(true);

  // A start with an explicit data folder leaves the discovery file alone, so it keeps pointing at
  // the default one. Failing to write it is not fatal.
  if (data->is_default) {
    auto roaming = platform::roaming_app_data_folder();
    auto exe = platform::launcher_executable_path();
    if (roaming && exe) (void)write_account_bridge_file(*roaming, data->path, *exe);
  }

  auto& states = managed_states();
  states.put(std::make_shared<BrowserLogin>());
  states.put(open_account_store(data->path));
  states.put(std::make_shared<DeviceLogin>());
  // The settings are moved away here; nothing below may read them through the settings pointer.
  states.put(std::make_shared<Store>(settings_path, std::move(*settings)));
  auto env = std::make_shared<CoreEnvironment>();
  env->shell = &shell;
  env->autostart = [](bool enable) { return platform::set_autostart(enable); };
  env->open = [](std::string_view target) { return platform::open_external(target); };
  states.put(std::move(env));
  auto content = content_manager_new();
  auto updater = new_updater(data->path, &shell);
  // The weak pointer keeps the updater from holding the content manager alive. A manager that is
  // gone counts as idle, and a lock that cannot be taken means a content operation is running.
  updater->content_operation_running = [manager = std::weak_ptr(content)] {
    auto held = manager.lock();
    return held && !held->content_operation_lock.try_acquire();
  };
  states.put(std::move(content));
  states.put(updater);
  // Fetched back because the automatic update task works on the same Store as the commands; it
  // also shares the updater's busy check.
  auto store = states.get<Store>();
  if (store) {
    InstallRequest install{&shell, updater->content_operation_running, &platform::start_detached_with_pidfd,
                           &schedule_launcher_exit};
    states.put(std::make_shared<AutoUpdateTask>(updater, *store, std::move(install)));
  }
  states.put(std::make_shared<LaunchContent>(installed_launch_content()));

  // A launcher started by the update installer tells it that it came up.
  platform::confirm_start_to_installer();
  if (with_tray) {
    if (auto tray = create_tray(shell); !tray) return tray;
  }
  // The watcher does not depend on the tray: the "hide" after-launch action needs it to bring the
  // window back on a desktop without one too.
  states.put(std::make_shared<RunningGameWatcher>(shell));
  return {};
}

}  // namespace velmora
