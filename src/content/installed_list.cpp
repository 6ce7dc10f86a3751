/*
 * Lists, checks, removes and toggles the installed content of one instance. The two reading
 * functions open the folder, settle it, load the index and change only the copy they return, so
 * icons and update marks are not written back. Removing and toggling both run through
 * change_entry, which takes the locks in a fixed order, confirms that the entry exists and then
 * hands the folder to the function that does the work.
 */
#include "content/installed_list.h"

#include "content/change_journal.h"
#include "content/content_files.h"
#include "content/content_removal.h"
#include "content/release_plan.h"
#include "core/instance_folders.h"
#include "core/store.h"
#include "core/launch_content.h"
#include "modrinth/lookups.h"
#include "modrinth/project_icons.h"

namespace velmora {
namespace {

// Fills the icons the listing lacks from the catalogue's icon map and its project batch.
void fill_icons(const std::shared_ptr<ContentManager>& manager, std::vector<Installed>& entries) {
  // Local entries are left out because their ids are computed on import and name no catalogue
  // project.
  auto lacks_icon = [](const Installed& e) { return e.sourceId != "local" && e.iconUrl.empty(); };
  std::vector<std::string> missing;
  for (const auto& e : entries)
    if (lacks_icon(e)) missing.push_back(e.projectId);
  if (missing.empty()) return;
  const auto icons = look_up_project_icons(manager, missing);
  for (auto& e : entries) {
    // The test is repeated so that an icon the index already holds is not replaced. A project the
    // lookup did not find keeps its empty icon.
    if (!lacks_icon(e)) continue;
    if (auto found = icons.find(e.projectId); found != icons.end()) e.iconUrl = found->second;
  }
}

// Runs a change of one entry under the locks of remove and toggle.
template <class Change>
Result<std::vector<Installed>> change_entry(Store& store, ContentManager& manager, std::string_view instance_id,
                                            std::string_view project_id, Change change) {
  // The locks are local variables, so they stay held until the change has returned and are then
  // released in reverse order. The content lock must come before loading the index, or another
  // change could replace the index after it was checked.
  auto operation = manager.content_operation_lock.acquire();
  auto folder = open_instance_folder(store, instance_id);
  if (!folder) return folder.error();
  auto content_lock = lock_content_and_settle(*folder);
  if (!content_lock) return content_lock.error();
  auto index = load_content_index(*folder);
  if (!index) return index.error();
  // The pointer leads into the loaded index, which has to outlive its use below. This copy serves
  // only to confirm the entry and read its type; the change receives just the folder.
  const Installed* entry = find_entry(index->entries, project_id);
  if (!entry) return error_from_message("Pack not installed.");
  std::optional<platform::FileLock> instance_lock;
  // Content other than shader and resource packs may not change while a client launch is under
  // way, so the launch flag is tested first and the instance lock is then held for the whole
  // change.
  if (!is_pack_content_type(entry->projectType)) {
    if (store.client_operation.load()) return error_from_message("Wait for the client launch to finish before changing mods.");
    auto taken = acquire_instance_lock(*folder);
    if (!taken) return taken.error();
    instance_lock.emplace(std::move(*taken));
  }
  return change(*folder);
}

}  // namespace

Result<std::vector<Installed>> installed_with_icons(Store& store, const std::shared_ptr<ContentManager>& manager,
                                                    std::string_view instance_id) {
  auto folder = open_instance_folder(store, instance_id);
  if (!folder) return folder.error();
  if (auto settled = settle_if_unlocked(*folder); !settled) return settled.error();
  auto index = load_content_index(*folder);
  if (!index) return index.error();
  fill_icons(manager, index->entries);
  return std::move(index->entries);
}

Result<std::vector<Installed>> check_content_updates(Store& store, const ContentManager& manager,
                                                     std::string_view instance_id) {
  auto profile = find_instance_profile(store, instance_id);
  if (!profile) return profile.error();
  auto folder = open_instance_folder(store, instance_id);
  if (!folder) return folder.error();
  if (auto settled = settle_if_unlocked(*folder); !settled) return settled.error();
  auto index = load_content_index(*folder);
  if (!index) return index.error();
  for (auto& e : index->entries) {
    // Skipped entries cost no request and keep whatever mark the index held.
    if (e.isProtected || e.sourceId == "local") continue;
    auto project = fetch_modrinth_project(manager, e.projectId);
    if (!project) return project.error();
    auto first = first_compatible_release(manager, *project, *profile);
    if (!first) return first.error();
    // The mark means different, not newer: with "A" installed and "B" as first compatible release
    // it becomes "B", whichever is older. When both are equal or no release fits, a mark loaded
    // from the index is cleared.
    if (*first && (*first)->id != e.versionId) e.updateAvailable = (*first)->id;
    else e.updateAvailable.reset();
  }
  return std::move(index->entries);
}

Result<std::vector<Installed>> remove_installed(Store& store, ContentManager& manager, std::string_view instance_id,
                                                std::string_view project_id) {
  return change_entry(store, manager, instance_id, project_id,
                      [&](const std::filesystem::path& folder) { return remove_content(folder, project_id); });
}

Result<std::vector<Installed>> toggle_installed(Store& store, ContentManager& manager, std::string_view instance_id,
                                                std::string_view project_id, bool enabled) {
  return change_entry(store, manager, instance_id, project_id,
                      [&](const std::filesystem::path& folder) { return set_content_enabled(folder, project_id, enabled); });
}

}  // namespace velmora
