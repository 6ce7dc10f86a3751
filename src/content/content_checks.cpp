/*
 * Decides whether an instance's content is fit for a launch. Under the content lock, with
 * interrupted changes settled first, the index is loaded and each required project is looked up in
 * it; the launch check then also tests the dependencies of enabled mods. The first problem found
 * becomes the error text. One entry point drops the lock on return, the other hands it to the
 * caller.
 */
#include "content/content_checks.h"

#include <algorithm>

#include "content/change_journal.h"
#include "content/content_index.h"
#include "core/launch_content.h"

namespace velmora {

// Refuses a project that was removed or is disabled. One found in neither list passes, so success
// does not prove that it is installed.
Status check_required_content_present(const std::vector<Installed>& entries,
                                      const std::vector<RemovedDependency>& removed, std::string_view project_id) {
  for (const auto& record : removed) {
    if (record.project_id == project_id || record.source_id == project_id)
      return error_from_message(record.title +
                                " was removed from this instance. Install it again in Mods & more before starting Velmora.");
  }
  // Either identifier may match, as with the removal records above.
  auto entry = std::find_if(entries.begin(), entries.end(), [&](const Installed& e) {
    return e.projectId == project_id || e.sourceId == project_id;
  });
  if (entry != entries.end() && !entry->enabled)
    return error_from_message(entry->title + " is disabled. Enable it in Mods & more before starting Velmora.");
  return {};
}

Status check_enabled_mod_dependencies(const std::vector<Installed>& entries) {
  for (const auto& mod : entries) {
    // Disabled mods and other project types are skipped, so their missing dependencies do not
    // block a launch.
    if (!mod.enabled || mod.projectType != "mod") continue;
    for (const auto& needed : mod.dependsOn) {
      // A dependency counts only when its entry is enabled, and it is matched by projectId alone.
      // If A needs B and B is disabled, the error names A, not B.
      const bool present = std::any_of(entries.begin(), entries.end(),
                                       [&](const Installed& e) { return e.projectId == needed && e.enabled; });
      if (!present)
        return error_from_message(mod.title +
                                  " has a missing or disabled dependency. Restore it in Mods & more before starting.");
    }
  }
  return {};
}

namespace {

// The lock, held, once the index loaded and every listed project passed.
Result<platform::FileLock> lock_with_required_projects(const std::filesystem::path& instance_folder,
                                                       const std::vector<std::string>& project_ids, Index& index) {
  // The order matters: settling may move files and put the index in agreement with them, so the
  // index is loaded only afterwards, under the same lock.
  auto lock = lock_content_and_settle(instance_folder);
  if (!lock) return lock.error();
  auto loaded = load_content_index(instance_folder);
  if (!loaded) return loaded.error();
  for (const auto& id : project_ids)
    if (auto present = check_required_content_present(loaded->entries, loaded->removed_dependencies, id); !present)
      return present.error();
  // Filled only on success; after an error the caller's index is untouched.
  index = std::move(*loaded);
  return std::move(*lock);
}

}  // namespace

// The lock ends with this function, so the answer holds only for the moment of the check.
Status check_required_projects(const std::filesystem::path& instance_folder, const std::vector<std::string>& project_ids) {
  Index index;
  auto lock = lock_with_required_projects(instance_folder, project_ids, index);
  if (!lock) return lock.error();
  return {};
}

Result<platform::FileLock> check_launch_content(const std::filesystem::path& instance_folder,
                                                const std::vector<std::string>& project_ids) {
  Index index;
  auto lock = lock_with_required_projects(instance_folder, project_ids, index);
  if (!lock) return lock.error();
  // Runs while the lock is held, on the same index the projects were checked against. An error
  // here releases the lock; on success the caller receives it still held.
  if (auto dependencies = check_enabled_mod_dependencies(index.entries); !dependencies) return dependencies.error();
  return lock;
}

}  // namespace velmora
