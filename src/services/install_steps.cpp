#include "services/install_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/update_platform.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/names.h"

namespace velmora::installer {
namespace {

constexpr auto kPause = std::chrono::milliseconds(500);

std::string os_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void run(const Step& step) {
  if (step) step();
}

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

// SHA-256 of a regular file, never through a link; nothing when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Sha256State digest;
  char block[65'536];
  while (true) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !digest) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    digest.update(std::string_view(block, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return digest.hex();
}

bool matches(const std::filesystem::path& path, const std::string& sha256) {
  auto digest = file_sha256(path);
  return digest && *digest == ascii_lower(sha256);
}

bool exists_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

mode_t mode_of(const std::filesystem::path& path, mode_t otherwise) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_mode & 07777 : otherwise;
}

std::filesystem::path velm_new(const std::filesystem::path& target) { return target.string() + ".velm-new"; }

// "<what> <path>: <why>." for the error just reported by the system.
Error file_error(const char* what, const std::filesystem::path& path, int error_number = errno) {
  return error_from_message(std::string(what) + " " + path.string() + ": " + std::strerror(error_number) + ".");
}

bool regular_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool listed(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Copies `from` to `to` (replaced, never through a link) with `mode`, synced to disk. A failure
// names the file and the system's reason ("No space left on device" on a full disk).
Status copy_synced(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return file_error("Unable to read", from);
  ::unlink(to.c_str());
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    const int why = errno;
    ::close(in);
    return file_error("Unable to create", to, why);
  }
  char block[65'536];
  Status result;
  while (result) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = file_error("Unable to read", from);
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && result;) {
      const ssize_t w = ::write(out, block + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) result = file_error("Unable to write", to, w < 0 ? errno : EIO);
      else done += w;
    }
  }
  if (result && ::fchmod(out, mode) != 0) result = file_error("Unable to set the permissions of", to);
  if (result && ::fsync(out) != 0) result = file_error("Unable to write", to);
  ::close(in);
  if (::close(out) != 0 && result) result = file_error("Unable to write", to);
  return result;
}

// Moves the finished copy over `target` in one step and makes the move durable.
Status move_into_place(const std::filesystem::path& copy, const std::filesystem::path& target) {
  if (::rename(copy.c_str(), target.c_str()) != 0) return file_error("Unable to replace", target);
  (void)platform::sync_folder(target.parent_path());
  return {};
}

// Removes a file and makes its removal durable before anything that relies on it.
Status remove_synced(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? Status{} : file_error("Unable to delete", path);
  return platform::sync_folder(path.parent_path());
}

// The mode a new copy gets: the replaced file's, else 0644, and 0755 for the programs.
mode_t mode_for(const Plan& plan, const PlanEntry& entry) {
  const auto name = entry.target.filename();
  const mode_t fresh = entry.target == plan.exe || name == platform::kUpdateInstallerName ? 0755 : 0644;
  return mode_of(entry.target, fresh);
}

// True when `path` names a place strictly below `top`: absolute, without a ".." component (so its
// normal form means what the path means), inside `top` once both are normalised, and with no
// symbolic link among the folders below `top` on the way (the last component is never followed).
bool stays_below(const std::filesystem::path& top, const std::filesystem::path& path) {
  if (!top.is_absolute() || !path.is_absolute() || !path.has_filename()) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  const auto base = top.lexically_normal();
  const auto relative = path.lexically_normal().lexically_relative(base);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return false;
  std::filesystem::path at = base;
  for (const auto& part : relative.parent_path()) {
    at /= part;
    struct stat info {};
    if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
  }
  return true;
}

// Every target and backup lies below the launcher folder, with no link on the way.
bool stays_in_launcher_folder(const Plan& plan) {
  const auto launcher_folder = plan.exe.parent_path();
  return std::all_of(plan.entries.begin(), plan.entries.end(), [&](const PlanEntry& entry) {
    return stays_below(launcher_folder, entry.target) && stays_below(launcher_folder, entry.backup);
  });
}

// So does every folder the journal names as made by the installation (a rollback removes them).
bool folders_stay_in_launcher_folder(const Plan& plan, const Journal& journal) {
  const auto launcher_folder = plan.exe.parent_path();
  return std::all_of(journal.new_folders.begin(), journal.new_folders.end(),
                     [&](const std::filesystem::path& folder) { return stays_below(launcher_folder, folder); });
}

// What a target holds now, told apart by its bytes.
enum class Holds {
  missing,
  update,  // this update's file
  old,     // the file it replaces: the same bytes as its backup, or, without a backup, never replaced
  other,   // anything else (another installation's file): never touched
};

Holds holds(const PlanEntry& entry, bool is_new) {
  if (!exists_no_follow(entry.target)) return Holds::missing;
  const auto now = file_sha256(entry.target);
  if (now && *now == ascii_lower(entry.sha256)) return Holds::update;
  if (is_new) return Holds::other;
  // A target is replaced only after its backup exists.
  if (!exists_no_follow(entry.backup)) return Holds::old;
  const auto old = file_sha256(entry.backup);
  return now && old && *now == *old ? Holds::old : Holds::other;
}

// Keeps the target's file at its backup path, whole or not at all (a second link, else a copy
// moved into place), and makes the archive folder durable before the target may change.
Status keep_backup(const PlanEntry& entry) {
  if (::link(entry.target.c_str(), entry.backup.c_str()) != 0) {
    const auto staged = velm_new(entry.backup);
    if (auto copied = copy_synced(entry.target, staged, mode_of(entry.target, 0644)); !copied) return copied;
    if (::rename(staged.c_str(), entry.backup.c_str()) != 0) return file_error("Unable to keep", entry.backup);
  }
  if (auto synced = platform::sync_folder(entry.backup.parent_path()); !synced) {
    ::unlink(entry.backup.c_str());
    return synced;
  }
  return {};
}

// Puts the archived file back over the target without needing free space: a second link to it,
// moved over the target in one step; a copy only where no link can be made.
Status put_back(const PlanEntry& entry) {
  if (!regular_no_follow(entry.backup)) return error_from_message(entry.backup.string() + " is not a regular file.");
  const auto staged = velm_new(entry.target);
  ::unlink(staged.c_str());
  if (::link(entry.backup.c_str(), staged.c_str()) != 0) {
    if (auto copied = copy_synced(entry.backup, staged, mode_of(entry.backup, 0644)); !copied) return copied;
  }
  return move_into_place(staged, entry.target);
}

// Removes the ".velm-new" copies of the plan, each removal durable.
void remove_copies(const Plan& plan) {
  for (const auto& entry : plan.entries) {
    (void)remove_synced(velm_new(entry.target));
    (void)remove_synced(velm_new(entry.backup));
  }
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
void note_missing_folders(const std::filesystem::path& top, const std::filesystem::path& path,
                          std::vector<std::filesystem::path>& folders) {
  std::filesystem::path at = top;
  for (const auto& part : path.parent_path().lexically_relative(top)) {
    if (part == ".") continue;
    at /= part;
    if (!exists_no_follow(at) && std::find(folders.begin(), folders.end(), at) == folders.end()) folders.push_back(at);
  }
}

// Writes a marker whole: a reader sees the old text or the new one.
void write_marker(const std::filesystem::path& path, std::string_view text) {
  (void)write_file_atomically(path, text);
}

// The whole content of a file, never through a link; nothing when it cannot be opened.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char block[65'536];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// True when the stage folder's installation was started and has not been settled yet.
bool unsettled(const std::filesystem::path& stage) {
  if (exists_no_follow(stage / kJournalName)) return true;
  return exists_no_follow(stage / "install-pending.txt") && !exists_no_follow(stage / "install-error.txt");
}

// The error marker's text after a start's rollback: an installer's own text stays (a later start
// adds that it restored what the installer's rollback could not); a start's own text says
// whether every file came back.
std::string rolled_back_text(const std::optional<std::string>& earlier, const std::string& notes) {
  if (!earlier || earlier->empty()) {
    return notes.empty() ? std::string(kInterruptedText) : std::string(kNotRestoredText) + notes;
  }
  const std::string restored_later = "\n" + std::string(kRestoredLaterText);
  if (notes.empty() && earlier->find(kRollbackNote) != std::string::npos && !earlier->ends_with(restored_later)) {
    return *earlier + restored_later;
  }
  return *earlier;
}

// Settles one stage folder whose lock is held.
Settled settle(const std::filesystem::path& stage, const Plan& plan, const Result<std::optional<Journal>>& read,
               const Step& step) {
  if (read && !*read) {
    // The journal is written before the first launcher file changes: nothing needs undoing, and
    // nothing was restored.
    record_failure(stage, kNotBegunText);
    return {stage};
  }
  // A damaged journal (only changed from outside: it is replaced whole) tells nothing of new
  // files, so only the backups are put back.
  const Journal journal = read ? **read : Journal{};
  const auto earlier = read_text(stage / "install-error.txt");
  if (!folder_unchanged_since(plan, journal)) {
    // Another installation (the setup run again, say) has replaced files since: all of them stay.
    remove_copies(plan);
    if (journal.state == "finishing") record_success(stage);
    else record_failure(stage, earlier && !earlier->empty() ? *earlier : std::string(kChangedSinceText));
    run(step);
    (void)remove_journal(stage);
    return {stage, false, true};
  }
  if (journal.state == "finishing" && finish_replacing(plan, journal, step)) {
    remove_leftovers(plan, journal, false);
    record_success(stage);
    run(step);
    (void)remove_journal(stage);
    return {stage, true};
  }
  const std::string notes = roll_back(plan, journal, 1, step);
  remove_leftovers(plan, journal, true);
  record_failure(stage, rolled_back_text(earlier, notes));
  run(step);
  // A file that could not be put back keeps the journal, so that the next start tries again.
  if (notes.empty()) (void)remove_journal(stage);
  return {stage};
}

}  // namespace

Result<Plan> read_plan(const std::filesystem::path& path) {
  const auto text = read_text(path);
  if (!text) return error_from_message(os_text("The plan cannot be opened"));
  auto value = json::parse_value(*text);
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
  const auto path = stage / kJournalName;
  if (!exists_no_follow(path)) return std::optional<Journal>();
  const auto text = read_text(path);
  if (!text) return error_from_message(os_text("The journal cannot be opened"));
  auto value = json::parse_value(*text);
  if (!value) return error_from_message("The journal is not JSON.");
  try {
    Journal journal;
    journal.state = value->at("state").get<std::string>();
    for (const auto& file : value->at("newFiles")) journal.new_files.emplace_back(file.get<std::string>());
    for (const auto& folder : value->at("newFolders")) journal.new_folders.emplace_back(folder.get<std::string>());
    return std::optional<Journal>(std::move(journal));
  } catch (const std::exception&) {
    return error_from_message("The journal is incomplete.");
  }
}

Status write_journal(const std::filesystem::path& stage, const Journal& journal) {
  json::Json value = {{"state", journal.state}, {"newFiles", json::Json::array()}, {"newFolders", json::Json::array()}};
  for (const auto& file : journal.new_files) value["newFiles"].push_back(file.string());
  for (const auto& folder : journal.new_folders) value["newFolders"].push_back(folder.string());
  if (auto written = write_file_atomically(stage / kJournalName, json::to_pretty(value)); !written) {
    return error_from_message("Unable to record the installation's progress.");
  }
  return {};
}

Status remove_journal(const std::filesystem::path& stage) {
  const auto path = stage / kJournalName;
  // A write stopped part-way leaves its staging file; the journal itself is always whole.
  ::unlink(staging_path_for(path).c_str());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return error_from_message(os_text("delete"));
  return platform::sync_folder(stage);
}

Status check_sources(const Plan& plan) {
  for (const auto& entry : plan.entries) {
    if (!matches(entry.source, entry.sha256)) return error_from_message("Update verification failed.");
  }
  if (!stays_in_launcher_folder(plan)) return error_from_message("Update verification failed.");
  return {};
}

Result<Journal> begin_replacing(const Plan& plan, const std::filesystem::path& stage, const Step& step) {
  const auto launcher_folder = plan.exe.parent_path();
  Journal journal{"replacing", {}, {}};
  for (const auto& entry : plan.entries) {
    if (!exists_no_follow(entry.target)) journal.new_files.push_back(entry.target);
    note_missing_folders(launcher_folder, entry.target, journal.new_folders);
  }
  if (auto written = write_journal(stage, journal); !written) return written.error();
  run(step);
  for (const auto& entry : plan.entries) {
    if (auto made = make_folders(launcher_folder, entry.target.parent_path()); !made) return made.error();
    if (auto made = make_folders(launcher_folder, entry.backup.parent_path()); !made) return made.error();
  }
  return journal;
}

Status replace_files(const Plan& plan, const Step& step) {
  for (const auto& entry : plan.entries) {
    const auto copy = velm_new(entry.target);
    if (auto copied = copy_synced(entry.source, copy, mode_for(plan, entry)); !copied) return copied;
    if (!matches(copy, entry.sha256)) return error_from_message("Copied update verification failed.");
    run(step);
    const bool had_target = exists_no_follow(entry.target);
    auto placed = with_retries(20, [&]() -> Status {
      if (had_target && !exists_no_follow(entry.backup)) {
        if (auto kept = keep_backup(entry); !kept) return kept;
        run(step);
      }
      return move_into_place(copy, entry.target);
    });
    if (!placed) return placed;
    run(step);
    if (!matches(entry.target, entry.sha256)) return error_from_message("Installed update verification failed.");
  }
  return {};
}

bool folder_unchanged_since(const Plan& plan, const Journal& journal) {
  return std::none_of(plan.entries.begin(), plan.entries.end(), [&](const PlanEntry& entry) {
    return holds(entry, listed(journal.new_files, entry.target)) == Holds::other;
  });
}

std::string roll_back(const Plan& plan, const Journal& journal, int attempts, const Step& step) {
  // The update's copies go first: on a full disk they hold the space that a copy of an archived
  // file needs where no link can be made.
  remove_copies(plan);
  run(step);
  std::string notes;
  for (const auto& entry : plan.entries) {
    const bool is_new = listed(journal.new_files, entry.target);
    Status undone = with_retries(attempts, [&]() -> Status {
      switch (holds(entry, is_new)) {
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
      // Without a backup the target was never replaced: the old file is still in place.
      if (!exists_no_follow(entry.backup)) return {};
      return put_back(entry);
    });
    if (!undone) notes += std::string(kRollbackNote) + undone.error().message;
    run(step);
  }
  return notes;
}

Status finish_replacing(const Plan& plan, const Journal& journal, const Step& step) {
  for (const auto& entry : plan.entries) {
    const Holds now = holds(entry, listed(journal.new_files, entry.target));
    if (now == Holds::update || now == Holds::other) continue;
    const auto copy = velm_new(entry.target);
    if (auto copied = copy_synced(entry.source, copy, mode_for(plan, entry)); !copied) return copied;
    if (!matches(copy, entry.sha256)) return error_from_message("Copied update verification failed.");
    if (auto moved = move_into_place(copy, entry.target); !moved) return moved;
    run(step);
  }
  return {};
}

void remove_leftovers(const Plan& plan, const Journal& journal, bool rolled_back) {
  remove_copies(plan);
  if (!rolled_back) return;
  // Only empty folders go: one the user has put something into since stays.
  for (auto folder = journal.new_folders.rbegin(); folder != journal.new_folders.rend(); ++folder) {
    if (::rmdir(folder->c_str()) == 0) (void)platform::sync_folder(folder->parent_path());
  }
}

void record_success(const std::filesystem::path& stage) {
  write_marker(stage / "install-success.txt", "Verified installed files.\n");
  (void)remove_synced(stage / "install-error.txt");
  (void)remove_synced(stage / "install-pending.txt");
}

void record_failure(const std::filesystem::path& stage, std::string_view text) {
  // The pending marker is written first so that an error marker never stands alone: together
  // they keep this update from being offered again.
  if (!exists_no_follow(stage / "install-pending.txt")) write_marker(stage / "install-pending.txt", "Update installation started");
  write_marker(stage / "install-error.txt", text);
  (void)remove_synced(stage / "install-success.txt");
}

std::vector<Settled> settle_interrupted_installs(const std::filesystem::path& data_folder, const Step& step) {
  std::vector<Settled> settled;
  std::error_code ec;
  std::filesystem::directory_iterator folders(data_folder / "updates", ec);
  if (ec) return settled;
  for (const auto& item : folders) {
    const auto stage = item.path();
    if (!item.is_directory(ec) || item.is_symlink(ec) || !unsettled(stage)) continue;
    // A held lock means an installer still works here (or another start settles it); the
    // launcher that starts an installer holds it from before its pending marker on.
    auto lock = platform::try_lock_file(stage / kLockName);
    if (!lock || !*lock || !unsettled(stage)) continue;
    // A plan or journal that names anything outside the launcher folder is not acted on.
    auto plan = read_plan(stage / "install-plan.json");
    if (!plan || !stays_in_launcher_folder(*plan)) continue;
    const auto journal = read_journal(stage);
    if (journal && *journal && !folders_stay_in_launcher_folder(*plan, **journal)) continue;
    settled.push_back(settle(stage, *plan, journal, step));
  }
  return settled;
}

}  // namespace velmora::installer
