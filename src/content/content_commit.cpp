/*
 * Builds the new index in memory, turns the whole commit into an ordered list of renames, writes
 * that list to a journal, then performs the renames and saves the index last. The lists filled
 * along the way name only moves that succeeded, and roll_back_commit works from them alone.
 * Nothing is undone here when a commit fails halfway, so undoing it takes a call to
 * roll_back_commit with the same lists.
 */
#include "content/content_commit.h"

#include <algorithm>

#include "content/change_journal.h"
#include "content/content_files.h"
#include "content/list_filters.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "util/hashing.h"

namespace velmora {

Status commit_staged_content(InstallWork& work, const std::vector<PackOverride>& previous, CommitLists& lists) {
  // A copy, so that work.index still describes the files on disk while the old entries are looked
  // up below.
  Index next = work.index;
  for (const auto& pack : work.plan) {
    drop_entry(next.entries, pack.entry.projectId);
    next.entries.push_back(pack.entry);
  }
  drop_removed_records_for(next.removed_dependencies, work.plan);
  const std::string next_text = content_index_text(next);
  if (next_text.size() > kContentIndexLimit) return error_from_message(kIndexWouldBeTooLarge);

  // Every rename of the commit is decided, and the journal that lets a later operation finish or
  // undo it is written, before the first file moves.
  struct Step {
    JournalMove move;
    bool sets_aside;
    std::string_view failure;
  };
  std::vector<Step> steps;
  for (const auto& pack : work.plan) {
    const std::string& id = pack.entry.projectId;
    // A reused project keeps its file where it is; its entry has already gone into the new index.
    if (work.reuse.count(id)) continue;
    if (const Installed* old = find_entry(work.index.entries, id)) {
      auto folder = content_folder(work.instance_folder, old->projectType);
      if (!folder) return folder.error();
      // The old file must leave before the new one arrives, since both may have the same name and
      // no rename here overwrites.
      steps.push_back({{installed_file_path(*folder, *old), work.staging / (id + ".backup"), ""}, true,
                       "Unable to replace installed content."});
    }
    auto folder = content_folder(work.instance_folder, pack.entry.projectType);
    if (!folder) return folder.error();
    steps.push_back({{staged_file(work, id), installed_file_path(*folder, pack.entry), pack.entry.sha512}, false,
                     "Unable to install verified content."});
  }
  for (std::size_t n = 0; n < previous.size(); ++n) {
    auto target = override_target_path(work.instance_folder, previous[n].path);
    if (!target) return target.error();
    auto there = platform::is_there(*target);
    if (!there) return there.error();
    // A missing file still uses up its number: with the second of three gone, the backups are
    // override-0 and override-2.
    if (!*there) continue;
    steps.push_back({{*target, work.staging / ("override-" + std::to_string(n) + ".backup"), ""}, true,
                     "Unable to replace modpack configuration."});
  }
  for (std::size_t n = 0; n < work.new_overrides.size(); ++n) {
    const auto& file = work.new_overrides[n];
    auto target = override_target_path(work.instance_folder, file.path);
    if (!target) return target.error();
    const auto staged = work.staging / ("override-" + std::to_string(n) + ".new");
    if (!platform::write_file(staged, file.data, false)) return error_from_message("Unable to install modpack configuration.");
    steps.push_back({{staged, *target, file.sha512}, false, "Unable to install modpack configuration."});
  }
  auto before = current_index_digest(work.instance_folder);
  if (!before) return before.error();
  // save_content_index writes this same text, so the second digest matches the index file once the
  // save succeeds; next must not change in between.
  ChangeJournal journal{{}, {}, *before, digest_hex(DigestKind::sha512, next_text)};
  for (const auto& step : steps) journal.moves.push_back(step.move);
  if (auto written = write_change_journal(work.instance_folder, work.staging, journal); !written) return written;

  for (const auto& step : steps) {
    if (!platform::rename_no_replace(step.move.from, step.move.to)) return error_from_message(step.failure);
    // Stored as backup, then former place: the reverse of the move, ready for renaming back.
    if (step.sets_aside) lists.backups.emplace_back(step.move.to, step.move.from);
    else lists.installed.push_back(step.move.to);
  }
  if (auto saved = save_content_index(work.instance_folder, next); !saved) return saved;
  work.index = std::move(next);
  return {};
}

// Deletes first, because a backup cannot return to a name that is still occupied. One failure does
// not stop the rest, and an installed file that is already gone does not count as one.
bool roll_back_commit(const CommitLists& lists) {
  bool complete = true;
  for (const auto& path : lists.installed) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) complete = false;
  }
  for (const auto& [backup, former] : lists.backups)
    if (!platform::rename_no_replace(backup, former)) complete = false;
  return complete;
}

}  // namespace velmora
