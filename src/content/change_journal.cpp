#include "content/change_journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "content/content_files.h"
#include "content/content_index.h"
#include "core/launch_content.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "platform/staging_folder.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

constexpr std::string_view kJournalFile = "journal.json";
constexpr std::size_t kJournalLimit = 16 * 1024 * 1024;
constexpr std::string_view kPrefixes[] = {".velmora-content-stage-", ".velmora-content-remove-", ".datapacks-"};

// A path of the journal: relative to the instance folder, without "." or ".." steps.
bool is_inside_path(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  return std::none_of(relative.begin(), relative.end(), [](const std::filesystem::path& part) {
    return part == ".." || part == "." || part.empty();
  });
}

// The journal in a change folder; nothing when the file is not one this launcher wrote (such a
// folder is left as it is); an error, naming the reason, when it could not be read.
Result<std::optional<ChangeJournal>> read_journal(const std::filesystem::path& instance_folder, const std::filesystem::path& file) {
  auto text = read_whole_file(file, kJournalLimit);
  if (!text) {
    const auto& failure = text.error();
    if (failure.kind == FileReadError::too_large || failure.found != std::filesystem::file_type::unknown)
      return std::optional<ChangeJournal>();
    return error_from_message(file_failure_text(file, failure));
  }
  auto doc = json::parse_value(*text);
  if (!doc || !doc->is_object()) return std::optional<ChangeJournal>();
  ChangeJournal journal;
  try {
    journal.index_before = doc->at("indexBefore").get<std::string>();
    journal.index_after = doc->at("indexAfter").get<std::string>();
    std::filesystem::path index = kContentIndexFile;
    if (doc->contains("index")) index = doc->at("index").get<std::string>();
    if (!is_inside_path(index)) return std::optional<ChangeJournal>();
    journal.index_file = instance_folder / index;
    for (const auto& move : doc->at("moves")) {
      const std::filesystem::path from = move.at("from").get<std::string>();
      const std::filesystem::path to = move.at("to").get<std::string>();
      if (!is_inside_path(from) || !is_inside_path(to)) return std::optional<ChangeJournal>();
      journal.moves.push_back({instance_folder / from, instance_folder / to, move.at("sha512").get<std::string>()});
    }
  } catch (const std::exception&) {
    return std::optional<ChangeJournal>();
  }
  return std::optional<ChangeJournal>(std::move(journal));
}

// Puts back every move that happened, last first. False when one cannot be put back: its file is
// not the one the change placed, or does not rename. A look that fails is an error, and nothing
// (further) is moved: a move that could not be looked at is never taken as undone.
Result<bool> undo_moves(const ChangeJournal& journal) {
  // Every place is looked at before anything moves, so that a look that fails moves nothing.
  for (const auto& move : journal.moves)
    for (const auto* path : {&move.from, &move.to})
      if (auto seen = platform::is_there(*path); !seen) return seen.error();
  bool complete = true;
  for (auto move = journal.moves.rbegin(); move != journal.moves.rend(); ++move) {
    auto source = platform::is_there(move->from);
    if (!source) return source.error();
    auto target = platform::is_there(move->to);
    if (!target) return target.error();
    // Not moved yet, or already put back (the source may hold what an earlier move put there).
    if (*source || !*target) continue;
    if (!move->sha512.empty()) {
      auto digest = hash_installed_file(move->to);
      if (!digest) return digest.error();
      if (*digest != move->sha512) {
        complete = false;
        continue;
      }
    }
    if (!platform::rename_no_replace(move->to, move->from)) complete = false;
  }
  return complete;
}

// Removes an index's staging file (a regular file or a link, never a folder).
Status remove_index_staging_file_of(const std::filesystem::path& index_file) {
  const auto file = staging_path_for(index_file);
  auto seen = platform::look_at(file);
  if (!seen) return seen.error();
  if (*seen && (S_ISREG((*seen)->st_mode) || S_ISLNK((*seen)->st_mode))) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
  return {};
}

// A change folder goes only when its journal was read and either the index it saves is the one
// on disk or every move was put back. A folder without a journal had no file moved yet.
Status settle(const std::filesystem::path& instance_folder, const std::filesystem::path& staging) {
  const auto journal_file = staging / kJournalFile;
  auto written = platform::is_there(journal_file);
  if (!written) return written.error();
  if (!*written) {
    remove_staging_folder(staging);
    return {};
  }
  auto journal = read_journal(instance_folder, journal_file);
  if (!journal) return journal.error();
  if (!*journal) return {};
  auto index = index_file_digest((*journal)->index_file);
  if (!index) return index.error();
  const bool saved = *index == (*journal)->index_after && (*journal)->index_after != (*journal)->index_before;
  if (!saved) {
    auto undone = undo_moves(**journal);
    if (!undone) return undone.error();
    if (!*undone) return {};
  }
  remove_staging_folder(staging);
  // A save of the index that died before its rename left its staging file.
  return remove_index_staging_file_of((*journal)->index_file);
}

// The change folders in the instance folder (real folders, not links), or the reason one could
// not be looked at.
Result<std::vector<std::filesystem::path>> change_folders(const std::filesystem::path& instance_folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(instance_folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::none_of(std::begin(kPrefixes), std::end(kPrefixes), [&](std::string_view p) { return name.starts_with(p); })) continue;
    auto seen = platform::look_at(it->path());
    if (!seen) return seen.error();
    if (*seen && S_ISDIR((*seen)->st_mode)) found.push_back(it->path());
  }
  if (ec) return error_from_message(platform::path_error_text("Unable to read", instance_folder, ec.value()));
  return found;
}

// An enable or disable renames one file and then saves the index; a process that died in between
// left the file under the other state's name. It gets the name the index gives it back.
Status settle_interrupted_toggles(const std::filesystem::path& instance_folder) {
  auto index = load_content_index(instance_folder);
  if (!index) return {};  // the operation itself answers the index's error
  for (const auto& e : index->entries) {
    auto folder = content_folder(instance_folder, e.projectType);
    if (!folder) continue;
    const auto recorded = installed_file_path(*folder, e);
    auto named = platform::is_there(recorded);
    if (!named) return named.error();
    if (*named) continue;
    Installed toggled = e;
    toggled.enabled = !e.enabled;
    const auto other = installed_file_path(*folder, toggled);
    auto renamed = platform::is_there(other);
    if (!renamed) return renamed.error();
    if (!*renamed) continue;
    auto digest = hash_installed_file(other);
    if (!digest) return digest.error();
    if (*digest == e.sha512) (void)platform::rename_no_replace(other, recorded);
  }
  return {};
}

// True when an entry's file is missing under the name the index records but present under the
// other state's name: the sign of an enable or disable that died between its two steps.
Result<bool> has_interrupted_toggle(const std::filesystem::path& instance_folder) {
  auto index = load_content_index(instance_folder);
  if (!index) return false;
  for (const auto& e : index->entries) {
    auto folder = content_folder(instance_folder, e.projectType);
    if (!folder) continue;
    auto named = platform::is_there(installed_file_path(*folder, e));
    if (!named) return named.error();
    if (*named) continue;
    Installed toggled = e;
    toggled.enabled = !e.enabled;
    auto renamed = platform::is_there(installed_file_path(*folder, toggled));
    if (!renamed || *renamed) return renamed;
  }
  return false;
}

// The index's staging file, left behind by a save that died before its rename. Every save holds
// the content lock, so under that lock the file is never one in use.
std::filesystem::path index_staging_file(const std::filesystem::path& instance_folder) {
  return staging_path_for(instance_folder / kContentIndexFile);
}

// Whether settle_interrupted_changes has anything to do; an error when a look failed.
Result<bool> has_something_to_settle(const std::filesystem::path& instance_folder) {
  auto folders = change_folders(instance_folder);
  if (!folders) return folders.error();
  if (!folders->empty()) return true;
  auto staged = platform::is_there(index_staging_file(instance_folder));
  if (!staged || *staged) return staged;
  return has_interrupted_toggle(instance_folder);
}

}  // namespace

Result<std::string> index_file_digest(const std::filesystem::path& index_file) {
  auto text = read_whole_file(index_file, kContentIndexLimit + 1);
  if (!text) {
    if (text.error() == FileReadError::missing) return std::string();
    return error_from_message(file_failure_text(index_file, text.error()));
  }
  return digest_hex(DigestKind::sha512, *text);
}

Result<std::string> current_index_digest(const std::filesystem::path& instance_folder) {
  return index_file_digest(instance_folder / kContentIndexFile);
}

Status write_change_journal(const std::filesystem::path& instance_folder, const std::filesystem::path& staging,
                            const ChangeJournal& journal) {
  json::OrderedJson doc = json::OrderedJson::object();
  doc["indexBefore"] = journal.index_before;
  doc["indexAfter"] = journal.index_after;
  doc["moves"] = json::OrderedJson::array();
  std::error_code ec;
  const auto base = std::filesystem::weakly_canonical(instance_folder, ec);
  if (ec) return error_from_message("Unable to stage content.");
  // Folders resolved, the file itself not: a link in a file's place stays the link. The moves of
  // one change share a few folders, each resolved once.
  std::map<std::filesystem::path, std::optional<std::filesystem::path>> resolved;
  auto relative = [&](const std::filesystem::path& path) {
    auto [parent, fresh] = resolved.try_emplace(path.parent_path());
    if (fresh) {
      std::error_code failed;
      auto canonical = std::filesystem::weakly_canonical(path.parent_path(), failed);
      if (!failed) parent->second = std::move(canonical);
    }
    return parent->second ? (*parent->second / path.filename()).lexically_relative(base) : std::filesystem::path();
  };
  if (!journal.index_file.empty()) {
    const auto index = relative(journal.index_file);
    if (!is_inside_path(index)) return error_from_message("Unable to stage content.");
    doc["index"] = index.string();
  }
  for (const auto& move : journal.moves) {
    const auto from = relative(move.from);
    const auto to = relative(move.to);
    if (!is_inside_path(from) || !is_inside_path(to)) return error_from_message("Unable to stage content.");
    json::OrderedJson item = json::OrderedJson::object();
    item["from"] = from.string();
    item["to"] = to.string();
    item["sha512"] = move.sha512;
    doc["moves"].push_back(std::move(item));
  }
  // Written aside and renamed, so that a journal under its own name is always whole: a folder
  // without one had no file moved yet.
  const auto partial = staging / "journal.tmp";
  if (!platform::write_file(partial, json::to_compact(doc), true) || !platform::rename_replace(partial, staging / kJournalFile))
    return error_from_message("Unable to stage content.");
  return {};
}

Status settle_interrupted_changes(const std::filesystem::path& instance_folder) {
  auto folders = change_folders(instance_folder);
  if (!folders) return folders.error();
  // The newest change first: an older folder can only be one whose undo failed before.
  auto started = [](const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    return std::strtoull(name.c_str() + name.rfind('-') + 1, nullptr, 10);
  };
  std::sort(folders->begin(), folders->end(), [&](const auto& a, const auto& b) { return started(a) > started(b); });
  for (const auto& folder : *folders)
    if (auto settled = settle(instance_folder, folder); !settled) return settled;
  if (auto toggles = settle_interrupted_toggles(instance_folder); !toggles) return toggles;
  return remove_index_staging_file_of(instance_folder / kContentIndexFile);
}

Result<platform::FileLock> lock_content_and_settle(const std::filesystem::path& instance_folder) {
  auto lock = lock_instance_content(instance_folder);
  if (!lock) return lock.error();
  if (auto settled = settle_interrupted_changes(instance_folder); !settled) return settled.error();
  return lock;
}

Status settle_if_unlocked(const std::filesystem::path& instance_folder) {
  auto pending = has_something_to_settle(instance_folder);
  if (pending && !*pending) return {};
  auto lock = lock_instance_content(instance_folder);
  if (!lock) return pending ? Status() : Status(pending.error());
  return settle_interrupted_changes(instance_folder);
}

}  // namespace velmora
