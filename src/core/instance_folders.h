#pragma once
// Looking up an instance, its folder below <data folder>/instances, and the instance lock
// (.velmora-instance.lock) that a running game holds for its whole life.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/profile.h"
#include "platform/file_lock.h"
#include "util/result.h"

namespace velmora {

struct Store;

inline constexpr std::string_view kInstanceNotFound = "Instance not found.";
inline constexpr std::string_view kInstanceLockBusy = "Close this client before changing installed content.";

// A copy of the profile with exactly this id; "Settings are busy." or "Instance not found.".
Result<Profile> find_instance_profile(Store& store, std::string_view id);

// The instance's folder, created when missing, as a canonical path inside the canonical
// <data folder>/instances. Errors of find_instance_profile, "Data folder unavailable.",
// "Unable to open instances folder.", "Unable to open instance.",
// "Instance folder leaves the launcher directory.".
Result<std::filesystem::path> open_instance_folder(Store& store, std::string_view id);

// Takes the instance lock of the folder without waiting; dropping the lock releases it.
// "Unable to lock instance content." or "Close this client before changing installed content.".
Result<platform::FileLock> acquire_instance_lock(const std::filesystem::path& instance_folder);

// True when another holder (a running game, in this or another process) has the instance lock of
// the folder. Never creates the lock file; an unreadable or missing one counts as free.
bool instance_lock_held(const std::filesystem::path& instance_folder);

// True when `path` is `base` or lies below it, compared component by component.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace velmora
