/*
 * Removes installed projects, or switches one on or off, by renaming files and then saving the
 * index. Both operations load the index, refuse when the dependency rules or a locally edited file
 * forbid the change, move files first and save last. If a later step fails, the finished renames
 * are reversed so that the files match the old index again. Removal can touch many files, so it
 * also writes a journal before its first move.
 */
#include "content/content_removal.h"

#include <algorithm>
#include <set>

#include "content/change_journal.h"
#include "content/content_files.h"
#include "content/content_index.h"
#include "content/list_filters.h"
#include "content/modpack_archive.h"
#include "platform/fs.h"
#include "platform/staging_folder.h"
#include "platform/presence.h"
#include "util/hashing.h"

namespace velmora {
namespace {

bool lists(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Collects the ids that leave with the target; anything but a modpack leaves alone. Say pack P
// needs A and B, A needs C, and a separate mod X also needs C. The walk collects P, A, B and C,
// then C drops out because X stays, which leaves P, A and B.
std::set<std::string> removal_set(const Index& index, const Installed& target) {
  std::set<std::string> set{target.projectId};
  if (target.projectType != "modpack") return set;
  std::vector<std::string> work = target.dependsOn;
  while (!work.empty()) {
    const std::string id = work.back();
    work.pop_back();
    const Installed* e = find_entry(index.entries, id);
    // Entries not marked as a dependency stay installed, and so do protected ones. Skipping ids
    // already in the set also ends the walk when dependencies form a circle.
    if (!e || !e->dependency || e->isProtected || set.count(id)) continue;
    set.insert(id);
    work.insert(work.end(), e->dependsOn.begin(), e->dependsOn.end());
  }
  // An id taken out of the set stays installed, so its own dependencies must stay too; that is why
  // the pass repeats. It ends when a round removes nothing, and the target itself is never taken
  // out.
  while (true) {
    std::set<std::string> needed;
    for (const auto& e : index.entries)
      if (!set.count(e.projectId)) needed.insert(e.dependsOn.begin(), e.dependsOn.end());
    const std::size_t before = set.size();
    std::erase_if(set, [&](const std::string& id) { return id != target.projectId && needed.count(id); });
    if (set.size() == before) return set;
  }
}

// Checks and lists the files without moving anything, so one edited file refuses the whole removal
// while the instance is still intact.
Result<std::vector<std::filesystem::path>> files_to_remove(const std::filesystem::path& instance_folder, const Index& index,
                                                           const std::set<std::string>& set) {
  std::vector<std::filesystem::path> files;
  // Two entries can record the same override path. A second move of one path would fail, so
  // duplicates are dropped.
  auto add = [&](const std::filesystem::path& p) {
    if (std::find(files.begin(), files.end(), p) == files.end()) files.push_back(p);
  };
  for (const auto& e : index.entries) {
    if (!set.count(e.projectId)) continue;
    auto folder = content_folder(instance_folder, e.projectType);
    if (!folder) return folder.error();
    if (auto unchanged = check_installed_file_unchanged(*folder, e); !unchanged) return unchanged.error();
    add(installed_file_path(*folder, e));
    for (const auto& o : e.overrides) {
      auto target = override_target_path(instance_folder, o.path);
      if (!target) return target.error();
      auto there = platform::is_there(*target, platform::Links::followed);
      if (!there) return there.error();
      // An override that is already gone needs no move and does not block the removal.
      if (!*there) continue;
      auto digest = hash_installed_file(*target);
      if (!digest) return digest.error();
      if (*digest != o.sha512)
        return error_from_message("Modpack configuration was edited locally. Preserve or restore it before removing this pack.");
      add(*target);
    }
  }
  return files;
}

}  // namespace

Result<std::vector<Installed>> remove_content(const std::filesystem::path& instance_folder, std::string_view project_id) {
  auto index = load_content_index(instance_folder);
  if (!index) return index.error();
  const Installed* target = find_entry(index->entries, project_id);
  if (!target) return error_from_message("Pack not installed.");
  // A protected entry can be removed even while others depend on it. For the rest, a modpack
  // counts as a dependent too, so a member cannot be removed while its pack lists it.
  if (!target->isProtected) {
    for (const auto& e : index->entries)
      if (e.projectId != project_id && lists(e.dependsOn, project_id))
        return error_from_message("Another installed pack requires this dependency.");
  }
  const auto set = removal_set(*index, *target);
  auto files = files_to_remove(instance_folder, *index, set);
  if (!files) return files.error();

  const auto staging_path = timestamped_folder(instance_folder, ".velmora-content-remove-");
  std::error_code ec;
  if (!platform::create_private_directory(staging_path, ec) || ec)
    return error_from_message("Unable to stage content removal.");
  StagingFolder staging(staging_path);

  // The changes go into a copy, because target points into the loaded index and the loop below
  // still reads it.
  Index next = *index;
  for (const auto& e : index->entries) {
    if (!set.count(e.projectId) || !e.isProtected) continue;
    // A removed protected entry is remembered once per project id, so removing it again later adds
    // no second record.
    const bool recorded = std::any_of(next.removed_dependencies.begin(), next.removed_dependencies.end(),
                                      [&](const RemovedDependency& r) { return r.project_id == e.projectId; });
    if (!recorded) next.removed_dependencies.push_back({e.projectId, e.sourceId, e.title, e.versionId, e.versionNumber});
  }
  drop_entries_in(next.entries, set);

  ChangeJournal journal;
  // Numbered names keep files apart that share a filename in different folders: the first becomes
  // 0.backup, the second 1.backup.
  for (std::size_t i = 0; i < files->size(); ++i)
    journal.moves.push_back({(*files)[i], staging_path / (std::to_string(i) + ".backup"), ""});
  auto before = current_index_digest(instance_folder);
  if (!before) return before.error();
  journal.index_before = *before;
  // The two digests tell the index before the change from the one after it, so an interrupted
  // removal can be recognised as saved or not. The text hashed here must therefore equal what is
  // saved below.
  journal.index_after = digest_hex(DigestKind::sha512, content_index_text(next));
  if (auto written = write_change_journal(instance_folder, staging_path, journal); !written)
    return error_from_message("Unable to stage content removal.");

  // Pairs the backup with its former path, in the direction needed to undo a finished move.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved;
  Status outcome;
  for (const auto& move : journal.moves) {
    if (!platform::rename_no_replace(move.from, move.to)) {
      outcome = error_from_message("Unable to remove installed content.");
      break;
    }
    moved.emplace_back(move.to, move.from);
  }
  // Saved only once every file is out. If saving fails, the restored files still match the old
  // index.
  if (outcome) outcome = save_content_index(instance_folder, next);
  if (!outcome) {
    // A failed restore does not stop the loop, so as many files as possible return. Staging is
    // then kept, because it holds the remaining backups.
    bool restored = true;
    for (const auto& [backup, former] : moved)
      if (!platform::rename_no_replace(backup, former)) restored = false;
    if (restored) return outcome.error();
    staging.keep = true;
    return error_from_message(outcome.error().message + " Content backups remain in " + staging_path.string() + ".");
  }
  return next.entries;
}

Result<std::vector<Installed>> set_content_enabled(const std::filesystem::path& instance_folder, std::string_view project_id,
                                                   bool enabled) {
  auto index = load_content_index(instance_folder);
  if (!index) return index.error();
  if (index->entries.empty()) return error_from_message("Pack not installed.");
  // Disabling is refused while another enabled entry needs this one. Modpacks do not count as
  // dependents, since their members are switched individually, and protected entries skip the
  // rule.
  if (!enabled) {
    const bool protected_entry = std::any_of(index->entries.begin(), index->entries.end(),
                                             [&](const Installed& e) { return e.projectId == project_id && e.isProtected; });
    if (!protected_entry) {
      for (const auto& e : index->entries)
        if (e.enabled && e.projectType != "modpack" && e.projectId != project_id && lists(e.dependsOn, project_id))
          return error_from_message("Another enabled pack requires this dependency.");
    }
  }
  const Installed* entry = find_entry(index->entries, project_id);
  if (!entry) return error_from_message("Pack not installed.");
  if (entry->projectType == "modpack")
    return error_from_message("Enable or disable the modpack's individual mods in Installed content.");
  auto folder = content_folder(instance_folder, entry->projectType);
  if (!folder) return folder.error();
  // Enabling goes the other way: required projects must be installed and enabled first. If A needs
  // B and B needs C, the order is C, B, A.
  if (enabled && !entry->isProtected && !is_pack_content_type(entry->projectType)) {
    for (const auto& id : entry->dependsOn) {
      const Installed* dep = find_entry(index->entries, id);
      if (!dep || !dep->enabled) return error_from_message("Enable this pack's required dependencies first.");
    }
  }
  // Comes after the dependency rules, so a request that would change nothing can still be refused
  // by them.
  if (entry->enabled == enabled) return index->entries;
  if (auto unchanged = check_installed_file_unchanged(*folder, *entry); !unchanged) return unchanged.error();
  Installed changed = *entry;
  changed.enabled = enabled;
  // The path depends on the enabled flag, so the same entry with the flag changed gives the new
  // name.
  const auto old_path = installed_file_path(*folder, *entry);
  const auto new_path = installed_file_path(*folder, changed);
  auto taken = platform::is_there(new_path);
  if (!taken) return taken.error();
  if (*taken) return error_from_message("The destination file already exists.");
  if (!platform::rename_no_replace(old_path, new_path)) return error_from_message("Unable to change pack state.");
  // entry points at this same element and shows the new state afterwards, which is why both paths
  // were computed earlier.
  for (auto& e : index->entries)
    if (e.projectId == project_id) e = changed;
  if (auto saved = save_content_index(instance_folder, *index); !saved) {
    // If the name cannot be changed back, file and index disagree, and the message names the file
    // so that the user can find it.
    if (!platform::rename_no_replace(new_path, old_path))
      return error_from_message(saved.error().message + " The pack's file keeps its new name " + new_path.filename().string() +
                                ", which no longer matches the installed content list.");
    return saved.error();
  }
  return index->entries;
}

}  // namespace velmora
