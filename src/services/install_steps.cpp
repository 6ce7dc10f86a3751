#include "services/install_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "platform/update_platform.h"
#include "services/install_files.h"
#include "services/install_judge.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/names.h"

namespace velmora::installer {
namespace {

constexpr auto kPause = std::chrono::milliseconds(500);
constexpr std::string_view kPendingText = "Update installation started";
// The staging files of stopped writes of the markers, the journal and the confirmation record.
constexpr const char* kStagingNames[] = {"install-journal.tmp", "install-success.tmp", "install-error.tmp",
                                         "install-pending.tmp", "install-confirmed.tmp"};

// Up to `attempts` tries, 500 ms apart; the last failure is the answer.
Status with_retries(int attempts, const std::function<Status()>& operation) {
  Status outcome = error_from_message("not tried");
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    outcome = operation();
    if (outcome) return outcome;
    if (attempt < attempts) std::this_thread::sleep_for(kPause);
  }
  return outcome;
}

mode_t mode_of(const std::filesystem::path& path, mode_t otherwise) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_mode & 07777 : otherwise;
}

// The mode a new copy gets: the replaced file's, else 0644, and 0755 for the programs.
mode_t mode_for(const Plan& plan, const PlanEntry& entry) {
  const auto name = entry.target.filename();
  const mode_t fresh = entry.target == plan.exe || name == platform::kUpdateInstallerName ? 0755 : 0644;
  return mode_of(entry.target, fresh);
}

// The SHA-256 of a copy must be the plan's; a copy that cannot be read says why.
Result<Identity> checked_copy(const std::filesystem::path& copy, const PlanEntry& entry, const char* mismatch) {
  auto digest = digest_of(copy);
  if (!digest) return digest.error();
  if (digest->sha256 != ascii_lower(entry.sha256)) return error_from_message(mismatch);
  return digest->identity;
}

void add_identity(std::vector<Identity>& identities, const Identity& identity) {
  if (std::find(identities.begin(), identities.end(), identity) == identities.end()) identities.push_back(identity);
}

Result<Identity> identity_at(const std::filesystem::path& path) {
  auto seen = platform::look_at(path);
  if (!seen) return seen.error();
  if (!*seen) return file_error("Unable to look at", path, ENOENT);
  return identity_of(**seen);
}

// Keeps the target's file at its backup path, whole or not at all (a second link, else a copy
// moved into place), and makes the archive folder durable before the target may change. Answers
// the backup's identity.
Result<Identity> keep_backup(const PlanEntry& entry) {
  if (::link(entry.target.c_str(), entry.backup.c_str()) != 0) {
    const auto staged = velm_new(entry.backup);
    if (auto copied = copy_synced(entry.target, staged, mode_of(entry.target, 0644)); !copied) return copied.error();
    if (::rename(staged.c_str(), entry.backup.c_str()) != 0) return file_error("Unable to keep", entry.backup);
  }
  if (auto synced = platform::sync_folder(entry.backup.parent_path()); !synced) {
    ::unlink(entry.backup.c_str());
    return error_from_message("Unable to keep " + entry.backup.string() + ": " + synced.error().message);
  }
  return identity_at(entry.backup);
}

// Puts the archived file back over the target without needing free space: a second link to it,
// moved over the target in one step; a copy only where no link can be made. The file that goes
// in is recorded as an old one first.
Status put_back(const PlanEntry& entry, const std::filesystem::path& stage, Journal& journal) {
  auto backup = platform::look_at(entry.backup);
  if (!backup) return backup.error();
  if (!*backup || !S_ISREG((*backup)->st_mode)) return error_from_message(entry.backup.string() + " is not a regular file.");
  const auto staged = velm_new(entry.target);
  if (::unlink(staged.c_str()) != 0 && !platform::means_absent(errno)) return file_error("Unable to replace", staged);
  if (::link(entry.backup.c_str(), staged.c_str()) != 0) {
    if (auto copied = copy_synced(entry.backup, staged, mode_of(entry.backup, 0644)); !copied) return copied;
  }
  if (Stand* stand = stand_for(journal, entry.target); journal.identified && stand) {
    auto identity = identity_at(staged);
    if (!identity) return identity.error();
    if (std::find(stand->old_files.begin(), stand->old_files.end(), *identity) == stand->old_files.end()) {
      stand->old_files.push_back(*identity);
      if (auto written = write_journal(stage, journal); !written) return written;
    }
  }
  return move_into_place(staged, entry.target);
}

// Makes the folders from `top` down to `folder`; each new one is durable in its parent before
// anything goes into it.
Status make_folders(const std::filesystem::path& top, const std::filesystem::path& folder) {
  std::filesystem::path at = top.lexically_normal();
  for (const auto& part : folder.lexically_normal().lexically_relative(at)) {
    at /= part;
    if (::mkdir(at.c_str(), 0777) == 0) {
      if (auto synced = platform::sync_folder(at.parent_path()); !synced) return synced;
    } else if (errno != EEXIST) {
      return file_error("Unable to create", at);
    } else if (struct stat info {}; ::lstat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return file_error("Unable to create", at, EEXIST);
    }
  }
  return {};
}

// The folders between `top` and `path`'s folder that do not exist yet, outer ones first.
Status note_missing_folders(const std::filesystem::path& top, const std::filesystem::path& path,
                            std::vector<std::filesystem::path>& folders) {
  std::filesystem::path at = top;
  for (const auto& part : path.parent_path().lexically_relative(top)) {
    if (part == ".") continue;
    at /= part;
    auto there = platform::is_there(at);
    if (!there) return there.error();
    if (!*there && std::find(folders.begin(), folders.end(), at) == folders.end()) folders.push_back(at);
  }
  return {};
}

// Brings one target that holds the old file or nothing to the update's content from its staged
// file: a backup of the old file first (the archive keeps every file an installation replaced).
Status finish_one(const Plan& plan, const std::filesystem::path& stage, Journal& journal, const PlanEntry& entry,
                  Holds now) {
  const auto copy = velm_new(entry.target);
  if (auto copied = copy_synced(entry.source, copy, mode_for(plan, entry)); !copied) return copied;
  auto identity = checked_copy(copy, entry, "Copied update verification failed.");
  if (!identity) return identity.error();
  Stand* stand = stand_for(journal, entry.target);
  if (now == Holds::old) {
    auto backup = platform::is_there(entry.backup);
    if (!backup) return backup.error();
    if (!*backup) {
      auto kept = keep_backup(entry);
      if (!kept) return kept.error();
      if (stand) add_identity(stand->old_files, *kept);
    }
  }
  if (journal.identified && stand) {
    add_identity(stand->update_files, *identity);
    if (auto written = write_journal(stage, journal); !written) return written;
  }
  return move_into_place(copy, entry.target);
}

}  // namespace

Result<Plan> read_plan(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return error_from_message("The plan cannot be opened: " + text.error().message);
  if (!*text) return error_from_message("The plan cannot be opened: " + path.string() + " is missing.");
  auto value = json::parse_value(**text);
  if (!value) return error_from_message("The plan is not JSON: " + value.error().message);
  try {
    Plan plan;
    plan.pid = value->at("pid").get<long>();
    plan.exe = value->at("exe").get<std::string>();
    plan.data_directory = value->at("dataDirectory").get<std::string>();
    plan.notify = value->at("notify").get<bool>();
    for (const auto& entry : value->at("entries")) {
      plan.entries.push_back(PlanEntry{entry.at("source").get<std::string>(), entry.at("target").get<std::string>(),
                                       entry.at("backup").get<std::string>(), entry.at("sha256").get<std::string>()});
    }
    return plan;
  } catch (const std::exception& error) {
    return error_from_message(std::string("The plan is incomplete: ") + error.what());
  }
}

Result<std::optional<Journal>> read_journal(const std::filesystem::path& stage) {
  bool damaged = false;
  return load_journal(stage, damaged);
}

Status write_journal(const std::filesystem::path& stage, const Journal& journal) {
  if (auto written = write_whole(stage / kJournalName, journal_text(journal)); !written) {
    return error_from_message("Unable to record the installation's progress: " + written.error().message);
  }
  return {};
}

Status remove_journal(const std::filesystem::path& stage) {
  const auto path = stage / kJournalName;
  // A write stopped part-way leaves its staging file; the journal itself is always whole.
  if (auto staged = remove_synced(staging_path_for(path)); !staged) return staged;
  if (auto removed = remove_synced(path); !removed) return removed;
  // The confirmation record counts only beside a journal: it goes after it.
  return remove_synced(stage / kConfirmedName);
}

Status check_sources(const Plan& plan) {
  for (const auto& entry : plan.entries) {
    auto digest = digest_of(entry.source);
    if (!digest) return digest.error();
    if (digest->sha256 != ascii_lower(entry.sha256)) return error_from_message("Update verification failed.");
  }
  if (!stays_in_launcher_folder(plan)) return error_from_message("Update verification failed.");
  return {};
}

Result<Journal> begin_replacing(const Plan& plan, const std::filesystem::path& stage, const Step& step) {
  const auto launcher_folder = plan.exe.parent_path();
  // A record of an earlier installation's confirmation must not speak for this one.
  if (auto cleared = remove_synced(stage / kConfirmedName); !cleared) return cleared.error();
  Journal journal{"replacing", {}, {}, true, {}, {}};
  for (const auto& entry : plan.entries) {
    auto seen = platform::look_at(entry.target);
    if (!seen) return seen.error();
    Stand stand{entry.target, {}, {}};
    if (*seen) stand.old_files.push_back(identity_of(**seen));
    else journal.new_files.push_back(entry.target);
    journal.stands.push_back(std::move(stand));
    if (auto noted = note_missing_folders(launcher_folder, entry.target, journal.new_folders); !noted) return noted.error();
  }
  if (auto written = write_journal(stage, journal); !written) return written.error();
  run(step);
  for (const auto& entry : plan.entries) {
    if (auto made = make_folders(launcher_folder, entry.target.parent_path()); !made) return made.error();
    if (auto made = make_folders(launcher_folder, entry.backup.parent_path()); !made) return made.error();
  }
  return journal;
}

Status replace_files(const Plan& plan, const std::filesystem::path& stage, Journal& journal, const Step& step) {
  for (const auto& entry : plan.entries) {
    const auto copy = velm_new(entry.target);
    if (auto copied = copy_synced(entry.source, copy, mode_for(plan, entry)); !copied) return copied;
    auto copied = checked_copy(copy, entry, "Copied update verification failed.");
    if (!copied) return copied.error();
    run(step);
    Stand* stand = stand_for(journal, entry.target);
    if (!stand) return error_from_message("The journal does not name " + entry.target.string() + ".");
    auto had_target = platform::is_there(entry.target);
    if (!had_target) return had_target.error();
    auto had_backup = platform::is_there(entry.backup);
    if (!had_backup) return had_backup.error();
    if (*had_target && !*had_backup) {
      Result<Identity> kept = error_from_message("not tried");
      if (auto done = with_retries(20, [&]() -> Status {
            kept = keep_backup(entry);
            return kept ? Status{} : Status(kept.error());
          });
          !done) {
        return done;
      }
      add_identity(stand->old_files, *kept);
      run(step);
    }
    // The journal names the copy before it stands at the target.
    add_identity(stand->update_files, *copied);
    if (auto written = write_journal(stage, journal); !written) return written;
    // The move is tried again; a flush of the folder that fails after it fails the step at once.
    if (auto placed = with_retries(20, [&]() -> Status {
          return ::rename(copy.c_str(), entry.target.c_str()) == 0 ? Status{} : file_error("Unable to replace", entry.target);
        });
        !placed) {
      return placed;
    }
    if (auto synced = platform::sync_folder(entry.target.parent_path()); !synced) {
      return error_from_message("Unable to replace " + entry.target.string() + ": " + synced.error().message);
    }
    run(step);
    auto installed = digest_of(entry.target);
    if (!installed) return installed.error();
    if (installed->sha256 != ascii_lower(entry.sha256) || installed->identity != *copied) {
      return error_from_message("Installed update verification failed.");
    }
  }
  return {};
}

std::string roll_back(const Plan& plan, const std::filesystem::path& stage, Journal& journal, int attempts,
                      const Step& step) {
  // The update's copies go first: on a full disk they hold the space that a copy of an archived
  // file needs where no link can be made.
  std::string notes = remove_copies(plan);
  run(step);
  for (const auto& entry : plan.entries) {
    const bool is_new = listed(journal.new_files, entry.target);
    Status undone = with_retries(attempts, [&]() -> Status {
      auto now = holds(entry, journal);
      if (!now) return now.error();
      switch (*now) {
        case Holds::old:
        case Holds::other:
          return {};
        case Holds::update:
          if (is_new) return remove_synced(entry.target);
          break;
        case Holds::missing:
          if (is_new) return {};
          break;
      }
      auto backup = platform::is_there(entry.backup);
      if (!backup) return backup.error();
      // Known by its bytes only, a target without a backup was never replaced: the old file is
      // still in place.
      if (!*backup && !journal.identified) return {};
      if (!*backup) return error_from_message("The previous " + entry.target.string() + " is missing from " +
                                              entry.backup.parent_path().string() + ".");
      return put_back(entry, stage, journal);
    });
    if (!undone) notes += std::string(kRollbackNote) + undone.error().message;
    run(step);
  }
  if (notes.empty()) notes = check_restored(plan, journal);
  return notes;
}

Status check_installed(const Plan& plan, const Journal& journal) {
  for (const auto& entry : plan.entries) {
    auto now = holds(entry, journal);
    if (!now) return now.error();
    if (*now != Holds::update) return error_from_message(entry.target.string() + " does not hold the update's file.");
  }
  return {};
}

Status finish_replacing(const Plan& plan, const std::filesystem::path& stage, Journal& journal, const Step& step) {
  for (const auto& entry : plan.entries) {
    auto now = holds(entry, journal);
    if (!now) return now.error();
    if (*now == Holds::update || *now == Holds::other) continue;
    if (auto finished = finish_one(plan, stage, journal, entry, *now); !finished) return finished;
    run(step);
  }
  if (auto copies = remove_copies(plan); !copies.empty()) return error_from_message(copies.substr(kRollbackNote.size()));
  return check_installed(plan, journal);
}

void remove_new_folders(const Journal& journal) {
  // Only empty folders go: one the user has put something into since stays.
  for (auto folder = journal.new_folders.rbegin(); folder != journal.new_folders.rend(); ++folder) {
    if (::rmdir(folder->c_str()) == 0) (void)platform::sync_folder(folder->parent_path());
  }
}

Status record_success(const std::filesystem::path& stage) {
  if (auto written = write_whole(stage / "install-success.txt", "Verified installed files.\n"); !written) return written;
  if (auto removed = remove_synced(stage / "install-error.txt"); !removed) return removed;
  return remove_synced(stage / "install-pending.txt");
}

Status record_failure(const std::filesystem::path& stage, std::string_view text) {
  // The pending marker is written first so that an error marker never stands alone: together
  // they keep this update from being offered again.
  auto pending = platform::is_there(stage / "install-pending.txt");
  if (!pending) return pending.error();
  if (!*pending) {
    if (auto written = write_whole(stage / "install-pending.txt", kPendingText); !written) return written;
  }
  if (auto written = write_whole(stage / "install-error.txt", text); !written) return written;
  return remove_synced(stage / "install-success.txt");
}

void clear_staging_files(const std::filesystem::path& stage) {
  for (const char* name : kStagingNames) (void)remove_synced(stage / name);
}

bool has_staging_files(const std::filesystem::path& stage) {
  return std::any_of(std::begin(kStagingNames), std::end(kStagingNames), [&](const char* name) {
    auto there = platform::is_there(stage / name);
    return !there || *there;
  });
}

}  // namespace velmora::installer
