#pragma once
// Accepting a whole settings record from the front end: checks, the instance rules, start with
// the session, and the settings file.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/settings.h"
#include "core/store.h"
#include "util/result.h"

namespace velmora {

// Switches start with the session on or off; answers one of the autostart texts on failure.
using AutostartSwitch = std::function<Status(bool enable)>;

// Whether a new instance's version and runtime kind can be offered on this machine; answers the
// refusal text otherwise.
using RuntimeOffered = std::function<Status(const Profile& profile)>;

// Writes the settings file as the pretty record: staged in launcher-settings.tmp and renamed over
// launcher-settings.json. The write is made under launcher-settings.lock in the data folder, so
// two launcher processes saving at once never mix their staging writes; the last rename wins.
Status write_settings_file(const std::filesystem::path& settings_path, const Settings& settings, bool flush);

// The same write for a caller that already holds launcher-settings.lock; with `flush` the data and
// the rename are on the storage device before it answers.
Status replace_settings_file(const std::filesystem::path& settings_path, const Settings& settings, bool flush);

// Runs `write` while holding launcher-settings.lock: every writer of the settings file stages
// through the same launcher-settings.tmp, so writers take turns.
Status with_settings_file_lock(const std::filesystem::path& settings_path, const std::function<Status()>& write);

// Validates `proposed` against the rules and the current instances, switches start with the
// session when `startWithSystem` changed, writes the file and then replaces the settings in the
// store. Nothing changes on failure (start with the session is switched back when the write fails).
Status apply_settings(Settings proposed, Store& store, const RuntimeOffered& runtime_offered,
                      const AutostartSwitch& autostart);

// The defaults, keeping the instances, the active instance, the release channel and the
// statistics choice of `current`.
Settings reset_record(const Settings& current);

}  // namespace velmora
