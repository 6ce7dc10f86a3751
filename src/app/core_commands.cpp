/*
 * Answers the front end's calls for the state snapshot, the settings, the window, the folders and
 * the process itself. A handler takes its arguments and the managed states it needs from the
 * Invocation and returns the first error before it acts, so a failed lookup leaves nothing half
 * done. Saving and resetting settings share one path: apply_settings first, then the window's
 * outline follows what was applied. Commands with nothing to report answer JSON null.
 */
#include "app/core_commands.h"

#include <algorithm>

#include "core/app_config.h"
#include "core/core_environment.h"
#include "core/settings_save.h"
#include "app/state_snapshot.h"
#include "core/store.h"
#include "platform/fs.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_status.h"

namespace velmora {
namespace {


// Fits check_runtime_offered to the one-argument check that apply_settings takes, reading
// runtimes_dir() anew at every call.
Status runtime_offered(const Profile& profile) { return check_runtime_offered(runtimes_dir(), profile); }

// The main window's own outline follows the saved pixel corners at once; a launcher without its
// window (a start still under way) has nothing to follow.
void follow_saved_look(CoreEnvironment& env, bool pixel_corners) {
  // The result is dropped because the settings are already applied by now; a failed outline change
  // must not turn the save into an error.
  if (env.shell) (void)env.shell->set_stepped_corners(kMainWindowLabel, pixel_corners);
}

}  // namespace

CommandAnswer get_state_command(Invocation& inv) {
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  auto state = launcher_state(**store, **auth);
  if (!state) return state.error();
  return std::move(*state);
}

CommandAnswer save_settings_command(Invocation& inv) {
  auto proposed = inv.arg_with("settings", settings_from_json);
  if (!proposed) return proposed.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  // Read before the record is moved into apply_settings, since proposed must not be read
  // afterwards.
  bool pixel_corners = proposed->pixelCorners;
  if (auto applied = apply_settings(std::move(*proposed), **store, runtime_offered, (*env)->autostart); !applied)
    return applied.error();
  follow_saved_look(**env, pixel_corners);
  return json::OrderedJson(nullptr);
}

CommandAnswer reset_settings_command(Invocation& inv) {
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  auto current = (*store)->settings_copy();
  if (!current) return current.error();
  Settings reset = reset_record(*current);
  // apply_settings consumes its argument, so it gets a clone; reset itself is still needed for the
  // outline and for the answer, which lets the page show the new values without asking again.
  if (auto applied = apply_settings(clone_settings(reset), **store, runtime_offered, (*env)->autostart); !applied)
    return applied.error();
  follow_saved_look(**env, reset.pixelCorners);
  return settings_to_json(reset);
}

CommandAnswer window_action_command(Invocation& inv) {
  auto action = inv.arg<std::string>("action");
  if (!action) return action.error();
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  Shell& shell = *(*env)->shell;
  const std::string& window = inv.window();
  Status done;
  if (*action == "drag") {
    done = shell.start_drag(window);
  } else if (*action == "close") {
    done = shell.request_close(window);
  } else if (*action == "minimize") {
    done = shell.minimize(window);
  } else if (*action == "maximize") {
    // Maximize is a toggle. When the state cannot be read it counts as not maximized, so the
    // window is maximized rather than the command failing.
    auto maximized = shell.is_maximized(window);
    done = (maximized && *maximized) ? shell.unmaximize(window) : shell.maximize(window);
  } else {
    // Returns before done is looked at, so an unknown action touches no window.
    return error_from_message("Unknown window action.");
  }
  if (!done) return done.error();
  return json::OrderedJson(nullptr);
}

CommandAnswer open_data_folder_command(Invocation& inv) {
  auto instance = inv.optional_arg<std::string>("instanceId");
  if (!instance) return instance.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  auto data = (*store)->data_folder();
  if (!data) return data.error();
  std::filesystem::path target = *data;
  if (*instance) {
    // The id must belong to a known profile before it becomes part of a path, so an unknown one
    // creates no folder. With data folder /d and instance abc, /d/instances/abc is opened; without
    // an id, /d itself.
    auto known = (*store)->find_profile(**instance);
    if (!known) return known.error();
    if (!*known) return error_from_message("Unknown instance.");
    target = target / "instances" / **instance;
    // A profile may not have its folder yet, and the file manager needs one to open.
    if (auto made = platform::create_directories(target); !made) return made.error();
  }
  if (auto opened = (*env)->open(target.string()); !opened) return opened.error();
  return json::OrderedJson(nullptr);
}

CommandAnswer open_quindarell_website_command(Invocation& inv) {
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  // The opener's own error is replaced by this fixed text.
  if (!(*env)->open(kMakerWebsite)) return error_from_message("Unable to open the website.");
  return json::OrderedJson(nullptr);
}

CommandAnswer restart_launcher_command(Invocation& inv) {
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  (*env)->shell->restart();
  // The launcher ends and starts again; the page that asked goes with it and gets no answer.
  inv.withhold_answer();
  return json::OrderedJson(nullptr);
}

CommandAnswer quit_launcher_command(Invocation& inv) {
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  (*env)->shell->exit(0);
  // Unlike a restart, the answer is not withheld here.
  return json::OrderedJson(nullptr);
}

}  // namespace velmora
