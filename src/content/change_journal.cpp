#include "content/change_journal.h"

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
#include "platform/staging_folder.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

constexpr std::string_view kJournalFile = "journal.json";
constexpr std::size_t kJournalLimit = 16 * 1024 * 1024;
constexpr std::string_view kPrefixes[] = {".velmora-content-stage-", ".velmora-content-remove-"};

// A path of the journal: relative to the instance folder, without "." or ".." steps.
bool is_inside_path(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  return std::none_of(relative.begin(), relative.end(), [](const std::filesystem::path& part) {
    return part == ".." || part == "." || part.empty();
  });
}

std::optional<ChangeJournal> read_journal(const std::filesystem::path& instance_folder, const std::filesystem::path& file) {
  auto text = read_whole_file(file, kJournalLimit);
  if (!text) return std::nullopt;
  auto doc = json::parse_value(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  ChangeJournal journal;
  try {
    journal.index_before = doc->at("indexBefore").get<std::string>();
    journal.index_after = doc->at("indexAfter").get<std::string>();
    for (const auto& move : doc->at("moves")) {
      const std::filesystem::path from = move.at("from").get<std::string>();
      const std::filesystem::path to = move.at("to").get<std::string>();
      if (!is_inside_path(from) || !is_inside_path(to)) return std::nullopt;
      journal.moves.push_back({instance_folder / from, instance_folder / to, move.at("sha512").get<std::string>()});
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return journal;
}

bool exists_here(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Puts back every move that happened, last first; false when one could not be put back.
bool undo_moves(const ChangeJournal& journal) {
  bool complete = true;
  for (auto move = journal.moves.rbegin(); move != journal.moves.rend(); ++move) {
    if (exists_here(move->from) || !exists_here(move->to)) continue;
    if (!move->sha512.empty()) {
      auto digest = hash_installed_file(move->to);
      if (!digest || *digest != move->sha512) {
        complete = false;
        continue;
      }
    }
    if (!platform::rename_no_replace(move->to, move->from)) complete = false;
  }
  return complete;
}

void settle(const std::filesystem::path& instance_folder, const std::filesystem::path& staging) {
  const auto journal_file = staging / kJournalFile;
  if (!exists_here(journal_file)) {
    // Nothing was moved yet: the folder holds downloads only.
    remove_staging_folder(staging);
    return;
  }
  auto journal = read_journal(instance_folder, journal_file);
  if (!journal) return;
  auto index = current_index_digest(instance_folder);
  if (!index) return;
  const bool saved = *index == journal->index_after && journal->index_after != journal->index_before;
  if (saved || undo_moves(*journal)) remove_staging_folder(staging);
}

bool has_change_folder(const std::filesystem::path& instance_folder, std::vector<std::filesystem::path>* found) {
  std::error_code ec;
  bool any = false;
  for (std::filesystem::directory_iterator it(instance_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool ours = std::any_of(std::begin(kPrefixes), std::end(kPrefixes), [&](std::string_view p) { return name.starts_with(p); });
    if (!ours || !it->is_directory(ec) || it->is_symlink(ec)) continue;
    any = true;
    if (found) found->push_back(it->path());
  }
  return any;
}

// An enable or disable renames one file and then saves the index; a process that died in between
// left the file under the other state's name. It gets the name the index gives it back.
void settle_interrupted_toggles(const std::filesystem::path& instance_folder) {
  auto index = load_content_index(instance_folder);
  if (!index) return;
  for (const auto& e : index->entries) {
    auto folder = content_folder(instance_folder, e.projectType);
    if (!folder) continue;
    const auto recorded = installed_file_path(*folder, e);
    if (exists_here(recorded)) continue;
    Installed toggled = e;
    toggled.enabled = !e.enabled;
    const auto other = installed_file_path(*folder, toggled);
    if (!exists_here(other)) continue;
    auto digest = hash_installed_file(other);
    if (digest && *digest == e.sha512) (void)platform::rename_no_replace(other, recorded);
  }
}

// True when an entry's file is missing under the name the index records but present under the
// other state's name: the sign of an enable or disable that died between its two steps.
bool has_interrupted_toggle(const std::filesystem::path& instance_folder) {
  auto index = load_content_index(instance_folder);
  if (!index) return false;
  return std::any_of(index->entries.begin(), index->entries.end(), [&](const Installed& e) {
    auto folder = content_folder(instance_folder, e.projectType);
    if (!folder || exists_here(installed_file_path(*folder, e))) return false;
    Installed toggled = e;
    toggled.enabled = !e.enabled;
    return exists_here(installed_file_path(*folder, toggled));
  });
}

// The index's staging file, left behind by a save that died before its rename. Every save holds
// the content lock, so under that lock the file is never one in use.
std::filesystem::path index_staging_file(const std::filesystem::path& instance_folder) {
  return staging_path_for(instance_folder / kContentIndexFile);
}

void remove_index_staging_file(const std::filesystem::path& instance_folder) {
  std::error_code ec;
  const auto file = index_staging_file(instance_folder);
  const auto status = std::filesystem::symlink_status(file, ec);
  if (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status)) std::filesystem::remove(file, ec);
}

}  // namespace

Result<std::string> current_index_digest(const std::filesystem::path& instance_folder) {
  auto text = read_whole_file(instance_folder / kContentIndexFile, kContentIndexLimit + 1);
  if (!text) {
    if (text.error() == FileReadError::missing) return std::string();
    return error_from_message(kIndexUnreadable);
  }
  return digest_hex(DigestKind::sha512, *text);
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

void settle_interrupted_changes(const std::filesystem::path& instance_folder) {
  std::vector<std::filesystem::path> folders;
  has_change_folder(instance_folder, &folders);
  // The newest change first: an older folder can only be one whose undo failed before.
  auto started = [](const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    return std::strtoull(name.c_str() + name.rfind('-') + 1, nullptr, 10);
  };
  std::sort(folders.begin(), folders.end(), [&](const auto& a, const auto& b) { return started(a) > started(b); });
  for (const auto& folder : folders) settle(instance_folder, folder);
  settle_interrupted_toggles(instance_folder);
  remove_index_staging_file(instance_folder);
}

Result<platform::FileLock> lock_content_and_settle(const std::filesystem::path& instance_folder) {
  auto lock = lock_instance_content(instance_folder);
  if (!lock) return lock.error();
  settle_interrupted_changes(instance_folder);
  return lock;
}

void settle_if_unlocked(const std::filesystem::path& instance_folder) {
  if (!has_change_folder(instance_folder, nullptr) && !exists_here(index_staging_file(instance_folder)) &&
      !has_interrupted_toggle(instance_folder))
    return;
  if (auto lock = lock_instance_content(instance_folder)) settle_interrupted_changes(instance_folder);
}

}  // namespace velmora
