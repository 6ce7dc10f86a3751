/*
 * Takes a proposed settings record through clamping, validation, the instance rules and the
 * autostart switch before it replaces the Store's settings. A refusal at one step keeps the later
 * ones from running, and a switch already made is undone if saving fails. File writes are
 * serialised between processes by a lock file and go through a staging file.
 */
#include "core/settings_save.h"

#include <algorithm>

#include "core/settings_validation.h"
#include "platform/file_lock.h"
#include "platform/fs.h"

namespace velmora {
namespace {

// Instances are matched by id, so giving an existing one a new id counts as removing it and is
// refused by the second loop. Only ids not yet in `current` are put to offered_check, so an
// existing instance can still be saved when its runtime is no longer offered.
Status check_instance_rules(const Settings& proposed, const Settings& current, const RuntimeOffered& offered_check) {
  for (const auto& p : proposed.profiles) {
    if (const Profile* old = find_profile(current.profiles, p.id); old && (old->version != p.version || old->runtime != p.runtime))
      return error_from_message("An instance version or runtime cannot be changed. Create a new instance.");
  }
  for (const auto& old : current.profiles) {
    if (!find_profile(proposed.profiles, old.id))
      return error_from_message("Use Remove instance to remove a launcher entry.");
  }
  for (const auto& p : proposed.profiles) {
    if (find_profile(current.profiles, p.id)) continue;
    if (auto offered = offered_check(p); !offered) return offered;
  }
  return {};
}

void clamp_downloads(Settings& s) { s.concurrentDownloads = std::clamp<std::uint8_t>(s.concurrentDownloads, 1, 16); }

}  // namespace

Status with_settings_file_lock(const std::filesystem::path& settings_path, const std::function<Status()>& write) {
  auto lock = platform::lock_file(settings_path.parent_path() / "launcher-settings.lock");
  // The lock is held by this local until `write` has returned.
  if (!lock) return lock.error();
  return write();
}

Status write_settings_file(const std::filesystem::path& settings_path, const Settings& settings, bool flush) {
  return with_settings_file_lock(settings_path, [&]() -> Status {
    // launcher-settings.json becomes launcher-settings.tmp in the same folder, so the rename stays
    // within one file system.
    auto staging = settings_path;
    staging.replace_extension("tmp");
    if (auto written = platform::write_file(staging, serialize_settings(settings, json::Layout::pretty), flush);
        !written)
      return written;
    return platform::rename_replace(staging, settings_path);
  });
}

Status apply_settings(Settings proposed, Store& store, const RuntimeOffered& runtime_offered,
                      const AutostartSwitch& autostart) {
  // Comes before validation, so 0 is saved as 1 and 40 as 16 instead of being refused.
  clamp_downloads(proposed);
  std::optional<bool> switched_from;  // start with the session as it was, once switched
  auto saved = store.update_settings(
      [&](Settings& draft) -> Status {
        if (auto valid = validate_settings(proposed); !valid) return valid;
        if (auto rules = check_instance_rules(proposed, draft, runtime_offered); !rules) return rules;
        // Switched last, once all checks have passed, so a refused record never touches autostart.
        if (proposed.startWithSystem != draft.startWithSystem) {
          if (auto switched = autostart(proposed.startWithSystem); !switched) return switched;
          switched_from = draft.startWithSystem;
        }
        draft = std::move(proposed);
        return {};
      },
      {}, false);
  // The result is dropped because the caller needs the reason the save failed.
  if (!saved && switched_from) (void)autostart(*switched_from);
  return saved;
}

Settings reset_record(const Settings& current) {
  Settings reset = default_settings();
  reset.profiles = current.profiles;
  // Kept together with the profiles, since the active id has to name one of them.
  reset.activeProfile = current.activeProfile;
  reset.releaseChannel = current.releaseChannel;
  reset.anonymousStatistics = current.anonymousStatistics;
  return reset;
}

}  // namespace velmora
