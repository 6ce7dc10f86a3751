#pragma once
// Removing an instance for good: its profile leaves the settings and its folder
// <data folder>/instances/<id> is deleted, under both of its lock files, never through a link,
// with the previous settings file put back when the deletion fails.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/launch_content.h"
#include "core/settings.h"
#include "platform/file_lock.h"
#include "util/result.h"

namespace velmora {

struct Store;

// Deletes one entry of the instance folder: a file, or a folder with everything in it (links are
// removed, never followed). Replaceable so tests can make a deletion fail.
using DeleteEntry = std::function<Status(const std::filesystem::path& entry)>;
Status delete_entry(const std::filesystem::path& entry);

// The canonical instance folder, nothing when there is none, or one of the folder texts
// ("Invalid instance ID.", "Launcher data folder is missing.", "The instances folder must not be a link.", ...).
Result<std::optional<std::filesystem::path>> verified_instance_folder(const std::filesystem::path& settings_file,
                                                                      std::string_view instance_id);

// Nothing, or why the tree below `path` must not be deleted (a link anywhere in it, or an entry
// that cannot be inspected).
Status check_instance_removable(const std::filesystem::path& path);

// Deletes every entry but the two lock files, releases both locks and deletes the lock files and
// the folder. The first failure is the answer; the locks are released on every way out.
Status delete_instance_files(const std::filesystem::path& folder, platform::FileLock content,
                             platform::FileLock instance, const DeleteEntry& remove);

// Writes the settings without the instance and deletes its folder; puts the previous settings
// file back when the deletion fails.
Status remove_instance_and_save(const std::filesystem::path& settings_file, std::string_view instance_id,
                                const Settings& updated, const DeleteEntry& remove);

// The whole removal: the checks, then remove_instance_and_save; answers the new settings.
Result<Settings> remove_instance_entry(Store& store, std::string_view instance_id,
                                       const DeleteEntry& remove = delete_entry);

}  // namespace velmora
