/*
 * Removes an instance in an order that can be undone for as long as possible.
 * remove_instance_entry checks the profile rules on a settings draft, then
 * remove_instance_and_save resolves the folder, takes both locks, checks the tree for links, keeps
 * the old settings bytes and writes the new settings before the first file is deleted. A failed
 * deletion brings the old settings back, but files already deleted stay deleted.
 */
#include "instances/instance_removal.h"

#include <algorithm>

#include "core/settings_save.h"
#include "core/settings_validation.h"
#include "core/store.h"
#include "core/instance_folders.h"
#include "core/running_instances.h"
#include "platform/presence.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "util/names.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

Error text(std::string_view message) { return error_from_message(message); }

// Compares part by part; the four-iterator form of std::equal also demands the same number of
// parts, so a parent folder never equals a folder below it.
bool same_path(const fs::path& a, const fs::path& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// The whole settings file, nothing when it does not exist, or an error when it cannot be read.
Result<std::optional<std::string>> read_backup(const fs::path& file) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone counts as present and
  // goes on to the read instead of passing for a missing file.
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return std::optional<std::string>{};
  auto bytes = read_whole_file(file);
  if (!bytes) return text("Launcher settings could not be read. Nothing was deleted.");
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

Status delete_entry(const fs::path& entry) {
  std::error_code ec;
  // A link to a folder has the type symlink here, so it takes the other branch, where fs::remove
  // deletes the link and leaves its target alone.
  if (fs::symlink_status(entry, ec).type() == fs::file_type::directory) fs::remove_all(entry, ec);
  else fs::remove(entry, ec);
  if (ec) return error_from_message(io_error_text(ec.value()));
  return {};
}

// Resolves the folder in two steps, instances first and then the instance, and after each one
// requires the canonical parent to be the folder expected. An empty optional means there is
// nothing to delete, which the caller treats as success; every doubtful case is an error.
Result<std::optional<fs::path>> verified_instance_folder(const fs::path& settings_file, std::string_view instance_id) {
  const std::optional<fs::path> none;
  if (!is_safe_name(instance_id)) return text("Invalid instance ID.");
  const fs::path data = settings_file.parent_path();
  std::error_code ec;
  // An empty parent path is kept away from fs::canonical and reported below with the same text as
  // a data folder that cannot be resolved.
  const fs::path canonical_data = data.empty() ? fs::path() : fs::canonical(data, ec);
  if (data.empty() || ec) return text("Launcher data folder is missing.");

  const fs::path instances = canonical_data / "instances";
  // Only an instances folder that is not there means no instance folder; one that cannot be looked
  // at is an error, or a removal would drop the instance's record and leave its files unlisted.
  auto there = platform::is_there(instances, platform::Links::followed);
  if (!there) return there.error();
  if (!*there) return none;
  const auto own = fs::symlink_status(instances, ec);
  if (ec) return text("Unable to inspect instances folder.");
  if (fs::is_symlink(own)) return text("The instances folder must not be a link.");
  const fs::path canonical_instances = fs::canonical(instances, ec);
  if (ec) return text("Unable to verify instances folder.");
  if (!same_path(canonical_instances.parent_path(), canonical_data))
    return text("Instances folder leaves the launcher directory.");

  const fs::path folder = canonical_instances / std::string(instance_id);
  const auto status = fs::symlink_status(folder, ec);
  // Tested before ec, because the library can also set ec for a path that is merely missing, and
  // that case must answer "no folder" rather than an error.
  if (status.type() == fs::file_type::not_found) return none;
  if (ec) return text("Unable to inspect instance folder.");
  if (status.type() != fs::file_type::directory) return text("Instance folder must be a real directory.");
  const fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return text("Unable to verify instance folder.");
  if (!same_path(canonical_folder.parent_path(), canonical_instances))
    return text("Instance folder leaves the instances directory.");
  return std::optional<fs::path>(canonical_folder);
}

// Walks the tree depth first without changing it and stops at the first link or failure, so a
// refusal comes before the settings or any file are touched.
Status check_instance_removable(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec) return text("Unable to inspect instance files.");
  if (fs::is_symlink(status))
    return text("This instance contains a linked folder or file. Remove the link before deleting the instance.");
  // Whatever is neither a link nor a folder has nothing below it to inspect and passes.
  if (status.type() != fs::file_type::directory) return {};
  fs::directory_iterator it(path, ec);
  if (ec) return text("Unable to read instance folder.");
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return text("Unable to inspect instance file.");
    if (auto checked = check_instance_removable(it->path()); !checked) return checked;
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so this check
  // keeps a half-read folder from passing as fully inspected.
  if (ec) return text("Unable to inspect instance file.");
  return {};
}

// Takes over both locks by value, so the caller no longer holds them once this is called.
Status delete_instance_files(const fs::path& folder, platform::FileLock content, platform::FileLock instance,
                             const DeleteEntry& remove) {
  std::error_code ec;
  // The names are collected before the first deletion, because it is unspecified whether a
  // directory iterator notices entries removed while it runs.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(it->path());
  if (ec) {
    instance.unlock();
    content.unlock();
    return error_from_message(io_error_text(ec.value()));
  }
  for (const auto& entry : entries) {
    const auto name = entry.filename().string();
    // The lock files stay in place while their locks are held and are deleted after the release
    // further down.
    if (name == kContentLockName || name == kInstanceLockName) continue;
    if (auto removed = remove(entry); !removed) {
      instance.unlock();
      content.unlock();
      return removed;
    }
  }
  instance.unlock();
  content.unlock();
  for (const auto& last : {folder / kInstanceLockName, folder / fs::path(kContentLockName)}) {
    // fs::remove reports no error for a file that does not exist, so a missing lock file does not
    // fail the removal.
    fs::remove(last, ec);
    if (ec) return error_from_message(io_error_text(ec.value()));
  }
  // This deletes an empty folder only; an entry created after the listing above makes it fail, and
  // the caller then restores the settings.
  fs::remove(folder, ec);
  if (ec) return error_from_message(io_error_text(ec.value()));
  return {};
}

Status remove_instance_and_save(const fs::path& settings_file, std::string_view instance_id, const Settings& updated,
                                const DeleteEntry& remove) {
  auto folder = verified_instance_folder(settings_file, instance_id);
  if (!folder) return folder.error();
  // With no folder on disk there is nothing to lock or delete, so saving the settings completes
  // the removal.
  if (!*folder) return write_settings_file(settings_file, updated, true);

  // Content lock first, instance lock second, and both before the tree check, so the checks and
  // the deletion run under the same locks.
  auto content = lock_instance_content(**folder);
  if (!content) return content.error();
  auto instance = acquire_instance_lock(**folder);
  if (!instance) return instance.error();
  if (auto removable = check_instance_removable(**folder); !removable) return removable;
  // Must come before the write below, which replaces the very bytes a failed deletion needs back.
  auto backup = read_backup(settings_file);
  if (!backup) return backup.error();
  if (auto written = write_settings_file(settings_file, updated, true); !written) return written;

  auto deleted = delete_instance_files(**folder, std::move(*content), std::move(*instance), remove);
  if (deleted) return {};
  std::error_code ec;
  (void)with_settings_file_lock(settings_file, [&]() -> Status {
    // The old bytes go back unchanged. An empty backup means there was no settings file before, so
    // the newly written one is deleted instead.
    if (*backup) return write_file_atomically(settings_file, **backup);
    fs::remove(settings_file, ec);
    return {};
  });
  return error_from_message("Some instance files could not be deleted: " + deleted.error().message +
                            ". Close programs using this folder and retry. Remaining files: " + (*folder)->string());
}

Result<Settings> remove_instance_entry(Store& store, std::string_view instance_id, const DeleteEntry& remove) {
  // launch_instance asks for the same claim. It stays in a local variable, so it covers the
  // running check, the save and the deletion.
  auto claim = store.claim_client_operation();
  if (!claim) return text("Wait for the current client operation to finish.");

  auto running = running_instance_ids(store);
  if (!running) return running.error();
  std::optional<Settings> removed;
  auto done = store.update_settings(
      [&](Settings& draft) -> Status {
        if (!find_profile(draft.profiles, instance_id)) return text("Instance not found.");
        // Together with the next check this keeps a remaining, active instance: with profiles a
        // and b and a active, b can be removed and a is refused.
        if (draft.profiles.size() == 1) return text("Keep at least one instance.");
        if (draft.activeProfile == instance_id) return text("Select another instance before removing this one.");
        if (std::find(running->begin(), running->end(), instance_id) != running->end())
          return text("Close this client before removing its instance.");
        std::erase_if(draft.profiles, [&](const Profile& p) { return p.id == instance_id; });
        if (auto valid = validate_settings(draft); !valid) return valid.error();
        return {};
      },
      [&](const Settings& updated) -> Status {
        if (auto saved = remove_instance_and_save(store.settings_path, instance_id, updated, remove); !saved)
          return saved;
        // Filled only after the files and the settings file are done, so the answer is the
        // settings that were really saved.
        removed = clone_settings(updated);
        return {};
      });
  if (!done) return done.error();
  return std::move(*removed);
}

}  // namespace velmora
