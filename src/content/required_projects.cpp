/*
 * Brings the projects a launch requires into the instance at an exact version number, enabled and
 * protected. A first examination under the content locks ends the work if everything is already in
 * place. Otherwise the locks are dropped, the release is looked up and installed, and the locks
 * are taken again to enable and protect the project with its dependencies in a freshly loaded
 * index. Files renamed in that last step are put back if it fails. The launch code reaches all
 * this through a set of callbacks.
 */
#include "content/required_projects.h"

#include <algorithm>
#include <optional>
#include <set>

#include "content/change_journal.h"
#include "content/content_checks.h"
#include "content/content_files.h"
#include "content/content_install.h"
#include "core/core_environment.h"
#include "core/instance_folders.h"
#include "core/managed_states.h"
#include "core/store.h"
#include "modrinth/compatibility.h"
#include "modrinth/lookups.h"
#include "platform/presence.h"
#include "util/fifo_permit.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// The locks one required project is examined under, released in the opposite order.
struct ExaminationLocks {
  // The declaration order is the locking order. Members are destroyed in reverse, so reordering
  // them would change the order of release.
  std::optional<FifoPermit::Held> operation;
  std::optional<platform::FileLock> content;
  std::optional<platform::FileLock> instance;
};

// Waits for the content-operation lock, then takes the content and instance locks without
// waiting and loads the index.
Result<Index> lock_and_load(ContentManager& manager, const fs::path& instance_folder, ExaminationLocks& locks) {
  // Locks are stored in the caller's object as they are taken, so after a failure the ones already
  // held are released when that object goes out of scope. The returned index can be relied on only
  // while they are held.
  locks.operation.emplace(manager.content_operation_lock.acquire());
  auto content = lock_content_and_settle(instance_folder);
  if (!content) return content.error();
  locks.content.emplace(std::move(*content));
  auto instance = acquire_instance_lock(instance_folder);
  if (!instance) return instance.error();
  locks.instance.emplace(std::move(*instance));
  return load_content_index(instance_folder);
}

Status check_present(const Index& index, std::string_view project_id) {
  return check_required_content_present(index.entries, index.removed_dependencies, project_id);
}

const Installed* find_enabled(const std::vector<Installed>& entries, std::string_view project_id) {
  auto at = std::find_if(entries.begin(), entries.end(),
                         [&](const Installed& e) { return e.projectId == project_id && e.enabled; });
  return at == entries.end() ? nullptr : &*at;
}

// True when an enabled, protected entry holds the project at the required version number and
// everything it depends on is enabled and unchanged; false when something has to be installed.
Result<bool> required_project_present(const fs::path& instance_folder, const Index& index,
                                      const RequiredProject& required) {
  // The required id may be the bundle's own name for the project, which the index keeps in
  // sourceId, so either field may match.
  auto root = std::find_if(index.entries.begin(), index.entries.end(), [&](const Installed& e) {
    return (e.projectId == required.projectId || e.sourceId == required.projectId) &&
           e.versionNumber == required.versionNumber && e.enabled && e.isProtected;
  });
  if (root == index.entries.end()) return false;
  std::vector<std::string> stack = {root->projectId};
  std::set<std::string> visited;
  while (!stack.empty()) {
    const std::string id = std::move(stack.back());
    stack.pop_back();
    // Dependencies can be shared or circular; an id already seen is not followed again.
    if (!visited.insert(id).second) continue;
    if (auto present = check_present(index, id); !present) return present.error();
    const Installed* entry = find_enabled(index.entries, id);
    // A missing or disabled dependency gives false, which leads to an install. A changed file
    // below is an error instead and ends the attempt.
    if (!entry) return false;
    auto folder = content_folder(instance_folder, entry->projectType);
    if (!folder) return folder.error();
    if (auto unchanged = check_installed_file_unchanged(*folder, *entry); !unchanged) return unchanged.error();
    stack.insert(stack.end(), entry->dependsOn.begin(), entry->dependsOn.end());
  }
  return true;
}

// Puts the renamed files back under their disabled names; what cannot be renamed stays.
void undo_renames(const std::vector<RenamedFile>& undo) {
  // Goes backwards through the renames and ignores failures, so one stuck file does not keep the
  // others from being put back.
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    std::error_code ec;
    fs::rename(it->enabled, it->disabled, ec);
  }
}

}  // namespace

// Several releases can carry the same version number, so the compatibility check picks among them
// and the first match in list order wins. An empty result means none fits.
std::optional<Version> select_required_release(const std::vector<Version>& releases, std::string_view version_number,
                                               const Project& project, const Profile& instance) {
  for (const auto& release : releases)
    if (release.version_number == version_number && check_release_compatibility(project, release, instance))
      return release;
  return std::nullopt;
}

Status enable_bundled_dependency(Index& index, const fs::path& instance_folder, std::vector<RenamedFile>& undo,
                                 std::string_view bundle_project_id, std::string_view installed_project_id) {
  std::vector<std::string> stack = {std::string(installed_project_id)};
  std::set<std::string> visited;
  while (!stack.empty()) {
    const std::string id = std::move(stack.back());
    stack.pop_back();
    // Marks the id before its dependencies are pushed, so a cycle ends after one round.
    if (!visited.insert(id).second) continue;
    if (auto present = check_present(index, id); !present) return present;
    auto entry = std::find_if(index.entries.begin(), index.entries.end(),
                              [&](const Installed& e) { return e.projectId == id; });
    if (entry == index.entries.end()) return error_from_message("A bundled dependency was not installed.");
    auto folder = content_folder(instance_folder, entry->projectType);
    if (!folder) return folder.error();
    if (auto unchanged = check_installed_file_unchanged(*folder, *entry); !unchanged) return unchanged;
    if (!entry->enabled) {
      // The path is derived from the entry's enabled flag, so it is taken once before and once
      // after the flag changes.
      const fs::path disabled = installed_file_path(*folder, *entry);
      entry->enabled = true;
      const fs::path enabled = installed_file_path(*folder, *entry);
      // A rename can silently replace an existing file on some platforms, so the target name has
      // to be free first.
      auto blocked = platform::is_there(enabled);
      if (!blocked) return blocked.error();
      if (*blocked) return error_from_message("An unmanaged file blocks a required dependency.");
      std::error_code ec;
      fs::rename(disabled, enabled, ec);
      if (ec) return error_from_message("Unable to enable a required dependency.");
      // Recorded only after the rename succeeded, so undoing never touches a file that was not
      // moved.
      undo.push_back({enabled, disabled});
    }
    // Applies to entries that were already enabled as well: the whole dependency tree becomes
    // protected.
    entry->isProtected = true;
    // Only the root remembers the bundle's id; the next examination can then find it by that id.
    if (id == installed_project_id) entry->sourceId = std::string(bundle_project_id);
    stack.insert(stack.end(), entry->dependsOn.begin(), entry->dependsOn.end());
  }
  // The index is written once, after the whole tree succeeded. An earlier return leaves the stored
  // index as it was, and the caller only has to undo the renames.
  return save_content_index(instance_folder, index);
}

Status ensure_required_project(Store& store, ContentManager& manager, Shell* shell, std::string_view instance_id,
                               const RequiredProject& required) {
  auto profile = find_instance_profile(store, instance_id);
  if (!profile) return profile.error();
  auto folder = open_instance_folder(store, instance_id);
  if (!folder) return folder.error();
  {
    // This scope ends before the requests and the install, so none of these locks is held during
    // them.
    ExaminationLocks locks;
    auto index = lock_and_load(manager, *folder, locks);
    if (!index) return index.error();
    if (auto present = check_present(*index, required.projectId); !present) return present;
    auto found = required_project_present(*folder, *index, required);
    if (!found) return found.error();
    if (*found) return {};
  }

  auto project = fetch_modrinth_project(manager, required.projectId);
  if (!project) return project.error();
  // From here the id in the response is used, because the required id may be a slug.
  auto releases = fetch_modrinth_versions(manager, project->id, profile->version);
  if (!releases) return releases.error();
  auto release = select_required_release(*releases, required.versionNumber, *project, *profile);
  if (!release)
    return error_from_message("Required " + project->title + " version " + required.versionNumber +
                              " is not available for " + profile->version + ".");
  // Passes the release id instead of the version number, so the install gets exactly the release
  // selected above.
  if (auto installed = install_bundled_mods(store, manager, shell, std::string(instance_id),
                                            {BundledMod{required.projectId, release->id}});
      !installed)
    return installed;

  ExaminationLocks locks;
  // The index loaded earlier is out of date after the install and the gap between the locks, so it
  // is read again.
  auto index = lock_and_load(manager, *folder, locks);
  if (!index) return index.error();
  if (auto present = check_present(*index, required.projectId); !present) return present;
  std::vector<RenamedFile> undo;
  auto enabled = enable_bundled_dependency(*index, *folder, undo, required.projectId, project->id);
  // Runs while the locks are still held, so the files return to their disabled names before others
  // can take the locks. The changed index in memory is simply dropped.
  if (!enabled) undo_renames(undo);
  return enabled;
}

LaunchContent installed_launch_content() {
  LaunchContent content;
  content.checkRequired = check_required_projects;
  content.checkLaunch = check_launch_content;
  // The store and the manager are looked up when the callback runs, not when it is built, so they
  // need not exist yet at this point.
  content.ensureRequired = [](std::string_view instance_id, const std::vector<RequiredProject>& projects) -> Status {
    if (projects.empty()) return {};
    auto& states = managed_states();
    auto store = states.get<Store>();
    if (!store) return store.error();
    auto manager = states.get<ContentManager>();
    if (!manager) return manager.error();
    Shell* shell = nullptr;
    // A missing environment is no error; the install then gets a null shell.
    if (auto env = states.get<CoreEnvironment>()) shell = (*env)->shell;
    // Stops at the first failure; projects ensured before it stay installed.
    for (const auto& required : projects)
      if (auto ensured = ensure_required_project(**store, **manager, shell, instance_id, required); !ensured)
        return ensured;
    return {};
  };
  return content;
}

}  // namespace velmora
