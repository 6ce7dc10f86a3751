/*
 * Turns the journal into JSON text and back, and judges the file at a plan's target against what
 * that journal recorded. Rolling back, finishing and settling each act on the answer of holds(),
 * which compares file identities when the journal has them and SHA-256 sums of target and backup
 * when it does not. Nothing is remembered between calls: every answer comes from the plan, the
 * journal and a fresh look at the disk. The two folder checks at the end belong before any of
 * this, because they decide whether the paths in a plan or journal may be acted on at all.
 */
#include "services/install_judge.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/presence.h"
#include "services/install_files.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/names.h"

namespace velmora::installer {
namespace {

json::Json identities_json(const std::vector<Identity>& identities) {
  json::Json list = json::Json::array();
  for (const auto& identity : identities) list.push_back(json::Json::array({identity.device, identity.inode, identity.modified_ns}));
  return list;
}

// Reads by position, so the order must stay the one identities_json writes. A short or wrongly
// typed item throws, which load_journal turns into "incomplete".
std::vector<Identity> identities_from(const json::Json& list) {
  std::vector<Identity> identities;
  for (const auto& item : list) {
    identities.push_back(Identity{item.at(0).get<std::uint64_t>(), item.at(1).get<std::uint64_t>(), item.at(2).get<std::int64_t>()});
  }
  return identities;
}

bool contains(const std::vector<Identity>& identities, const Identity& identity) {
  return std::find(identities.begin(), identities.end(), identity) != identities.end();
}

// True when `path` names a place strictly below `top`: absolute, without a ".." component (so its
// normal form means what the path means), inside `top` once both are normalised, and with no
// symbolic link among the folders below `top` on the way (the last component is never followed).
// A folder on the way that cannot be looked at counts as a link.
bool stays_below(const std::filesystem::path& top, const std::filesystem::path& path) {
  if (!top.is_absolute() || !path.is_absolute() || !path.has_filename()) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  const auto base = top.lexically_normal();
  const auto relative = path.lexically_normal().lexically_relative(base);
  // With top /a/b, the path /a/b itself gives "." and /a/bc/x gives "../bc/x"; both are refused,
  // which a plain comparison of text prefixes would miss for the second.
  if (relative.empty() || relative == "." || *relative.begin() == "..") return false;
  std::filesystem::path at = base;
  // For x/y/file only x and x/y are looked at. A folder that does not exist yet passes, since an
  // installation may still have to make it.
  for (const auto& part : relative.parent_path()) {
    at /= part;
    auto seen = platform::look_at(at);
    if (!seen || (*seen && S_ISLNK((*seen)->st_mode))) return false;
  }
  return true;
}

}  // namespace

bool listed(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The pointer leads into journal.stands, so callers can add identities through it; adding or
// removing stands makes it invalid.
Stand* stand_for(Journal& journal, const std::filesystem::path& target) {
  if (!journal.identified) return nullptr;
  auto found = std::find_if(journal.stands.begin(), journal.stands.end(), [&](const Stand& s) { return s.target == target; });
  return found == journal.stands.end() ? nullptr : &*found;
}

// The cast is harmless because the other overload only reads the journal, and the result is const
// again.
const Stand* stand_for(const Journal& journal, const std::filesystem::path& target) {
  return stand_for(const_cast<Journal&>(journal), target);
}

std::string journal_text(const Journal& journal) {
  json::Json value = {{"state", journal.state}, {"newFiles", json::Json::array()}, {"newFolders", json::Json::array()}};
  for (const auto& file : journal.new_files) value["newFiles"].push_back(file.string());
  for (const auto& folder : journal.new_folders) value["newFolders"].push_back(folder.string());
  // The key is written even when there are no stands: its presence alone is what load_journal
  // reads back as `identified`.
  if (journal.identified) {
    value["identities"] = json::Json::array();
    for (const auto& stand : journal.stands) {
      value["identities"].push_back(
          {{"target", stand.target.string()}, {"old", identities_json(stand.old_files)}, {"update", identities_json(stand.update_files)}});
    }
  }
  if (!journal.error.empty()) value["error"] = journal.error;
  return json::to_pretty(value);
}

Result<std::optional<Journal>> load_journal(const std::filesystem::path& stage, bool& damaged) {
  damaged = false;
  auto text = read_text(stage / kJournalName);
  if (!text) return error_from_message("The journal cannot be read: " + text.error().message);
  if (!*text) return std::optional<Journal>();
  // From here until the last field is read, every way out reports damage. settle() then goes on
  // with an empty journal, whereas a failed read above leaves the flag false and makes it keep
  // everything for a later start.
  damaged = true;
  auto value = json::parse_value(**text);
  if (!value) return error_from_message("The journal is not JSON.");
  try {
    Journal journal;
    journal.state = value->at("state").get<std::string>();
    for (const auto& file : value->at("newFiles")) journal.new_files.emplace_back(file.get<std::string>());
    for (const auto& folder : value->at("newFolders")) journal.new_folders.emplace_back(folder.get<std::string>());
    if (value->contains("identities")) {
      journal.identified = true;
      for (const auto& stand : value->at("identities")) {
        journal.stands.push_back(Stand{stand.at("target").get<std::string>(), identities_from(stand.at("old")),
                                       identities_from(stand.at("update"))});
      }
    }
    if (value->contains("error")) journal.error = value->at("error").get<std::string>();
    damaged = false;
    return std::optional<Journal>(std::move(journal));
  } catch (const std::exception&) {
    return error_from_message("The journal is incomplete.");
  }
}

Result<Holds> holds(const PlanEntry& entry, const Journal& journal) {
  const bool is_new = listed(journal.new_files, entry.target);
  auto seen = platform::look_at(entry.target);
  if (!seen) return seen.error();
  if (!*seen) return Holds::missing;
  if (!S_ISREG((*seen)->st_mode)) return Holds::other;
  if (journal.identified) {
    // Known by identity: only the very file moved in is the update's, only the old file (or the
    // installation's own copy of it) is old; a reinstall is neither, whatever its bytes.
    const Stand* stand = stand_for(journal, entry.target);
    if (!stand) return Holds::other;
    const Identity now = identity_of(**seen);
    if (contains(stand->update_files, now)) {
      auto digest = digest_of(entry.target);
      if (!digest) return digest.error();
      // The digest opens the file after the first look, so its identity is compared again: a file
      // swapped in between is not taken for the update's. The bytes must match too, as a known
      // identity alone does not prove the content.
      return digest->identity == now && digest->sha256 == ascii_lower(entry.sha256) ? Holds::update : Holds::other;
    }
    return contains(stand->old_files, now) ? Holds::old : Holds::other;
  }
  // A journal of an earlier installer: the files told apart by their bytes.
  auto now = digest_of(entry.target);
  if (!now) return now.error();
  // Tested before the backup, so a target whose old and new bytes are equal counts as the
  // update's.
  if (now->sha256 == ascii_lower(entry.sha256)) return Holds::update;
  if (is_new) return Holds::other;
  // A target is replaced only after its backup exists.
  auto backup = platform::look_at(entry.backup);
  if (!backup) return backup.error();
  // No backup therefore means the target was not replaced yet, and its file is still the old one.
  if (!*backup) return Holds::old;
  if (!S_ISREG((*backup)->st_mode)) return Holds::other;
  auto old = digest_of(entry.backup);
  if (!old) return old.error();
  return now->sha256 == old->sha256 ? Holds::old : Holds::other;
}

std::string remove_copies(const Plan& plan) {
  std::string notes;
  for (const auto& entry : plan.entries) {
    for (const auto& copy : {velm_new(entry.target), velm_new(entry.backup)}) {
      // A failure does not end the loop, so one stuck copy does not keep the others. Each note
      // starts with kRollbackNote; callers cut that prefix off the front of the joined text.
      if (auto removed = remove_synced(copy); !removed) notes += std::string(kRollbackNote) + removed.error().message;
    }
  }
  return notes;
}

std::string check_restored(const Plan& plan, const Journal& journal) {
  std::string notes;
  for (const auto& entry : plan.entries) {
    auto now = holds(entry, journal);
    if (!now) {
      notes += std::string(kRollbackNote) + now.error().message;
      continue;
    }
    const bool is_new = listed(journal.new_files, entry.target);
    // A missing target is accepted if it was new, or if the journal has no identities, where
    // roll_back also lets a missing target without a backup pass. With identities, a missing old
    // file earns a note, and so does a file judged `other`, although the rollback leaves it alone.
    if (*now == Holds::old || (*now == Holds::missing && (is_new || !journal.identified))) continue;
    notes += std::string(kRollbackNote) + entry.target.string() + " does not hold the previous file.";
  }
  return notes;
}

bool stays_in_launcher_folder(const Plan& plan) {
  const auto launcher_folder = plan.exe.parent_path();
  return std::all_of(plan.entries.begin(), plan.entries.end(), [&](const PlanEntry& entry) {
    return stays_below(launcher_folder, entry.target) && stays_below(launcher_folder, entry.backup);
  });
}

// Matters before remove_new_folders, which calls rmdir on these paths as the journal gives them.
// The launcher folder itself is refused as well, since a path must lie strictly below it; a
// journal without new folders passes.
bool folders_stay_in_launcher_folder(const Plan& plan, const Journal& journal) {
  const auto launcher_folder = plan.exe.parent_path();
  return std::all_of(journal.new_folders.begin(), journal.new_folders.end(),
                     [&](const std::filesystem::path& folder) { return stays_below(launcher_folder, folder); });
}

}  // namespace velmora::installer
