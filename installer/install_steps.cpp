/*
 * Puts staged files over a launcher's own files and can undo it. A caller reads the plan, has the
 * sources hashed and the folders made, then replaces the files; the list filled on the way is what
 * the rollback works from, also after a stop halfway. New content is written and synced under a
 * temporary name beside its target and then renamed over it, so the target name never shows a
 * half-written file. The list points into the plan's entries, so the plan must outlive it
 * unchanged.
 */
#include "install_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/update_platform.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora::installer {
namespace {

constexpr int kAttempts = 20;
constexpr auto kPause = std::chrono::milliseconds(500);

std::string os_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Up to 20 attempts, 500 ms apart; the last failure is the answer.
Status with_retries(const std::function<Status()>& operation) {
  Status outcome = error_from_message("not tried");
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    outcome = operation();
    if (outcome) return outcome;
    // No pause follows the last attempt: 20 failures cost 19 pauses, 9.5 seconds in all.
    if (attempt < kAttempts) std::this_thread::sleep_for(kPause);
  }
  return outcome;
}

// SHA-256 of a regular file, never through a link; nothing when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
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

// A file that cannot be read counts as a mismatch.
bool matches(const std::filesystem::path& path, const std::string& sha256) {
  auto digest = file_sha256(path);
  return digest && *digest == ascii_lower(sha256);
}

// Copies `from` to `to` (replaced, never through a link) with `mode`, synced to disk.
Status copy_synced(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return error_from_message(os_text("open"));
  ::unlink(to.c_str());
  // O_EXCL makes this fail if something has taken the name again since the unlink. The file stays
  // private to its owner until its content is complete.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    ::close(in);
    return error_from_message(os_text("create"));
  }
  char block[65'536];
  Status result;
  while (result) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = error_from_message(os_text("read"));
    if (n <= 0) break;
    // A write may take only part of the block: if 40,000 of 65,536 bytes go out, the next round
    // writes the other 25,536 from offset 40,000.
    for (ssize_t done = 0; done < n && result;) {
      const ssize_t w = ::write(out, block + done, static_cast<std::size_t>(n - done));
      if (w <= 0) result = error_from_message(os_text("write"));
      else done += w;
    }
  }
  // Set by fchmod because the umask would cut a mode given to open.
  if (result && ::fchmod(out, mode) != 0) result = error_from_message(os_text("chmod"));
  // The callers rename the copy over a live file next, so its content must be on disk first.
  if (result && ::fsync(out) != 0) result = error_from_message(os_text("fsync"));
  ::close(in);
  // Closing can report a late write error; an earlier error is kept in preference to it.
  if (::close(out) != 0 && result) result = error_from_message(os_text("close"));
  return result;
}

// The mode a new copy gets: the replaced file's, else 0644, and 0755 for the programs.
mode_t mode_for(const Plan& plan, const PlanEntry& entry) {
  struct stat info {};
  // Only a regular file passes its mode on; a link or folder at the target does not.
  if (::lstat(entry.target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  const auto name = entry.target.filename();
  if (entry.target == plan.exe || name == platform::kUpdateInstallerName) return 0755;
  return 0644;
}

// No folder on the way to `path` below `top` may be a symbolic link.
bool no_links_below(const std::filesystem::path& top, const std::filesystem::path& path) {
  std::filesystem::path at = top;
  const auto relative = path.parent_path().lexically_relative(top);
  // With top /opt/app, the path /opt/app/lib/a.so gives "lib", which is then checked;
  // /opt/app/a.so gives "." and passes; /opt/other/a.so gives "../other" and is refused. A folder
  // that does not exist yet passes too.
  if (relative.empty() || *relative.begin() == "..") return false;
  for (const auto& part : relative) {
    if (part == ".") continue;
    at /= part;
    struct stat info {};
    if (::lstat(at.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
  }
  return true;
}

// A link counts as existing even when what it points to is gone.
bool exists_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Staying in the target's folder lets the final rename work within one file system.
std::filesystem::path velm_new(const std::filesystem::path& target) { return target.string() + ".velm-new"; }

}  // namespace

Result<Plan> read_plan(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return error_from_message(os_text("The plan cannot be opened"));
  std::string text;
  char block[65'536];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(n));
  ::close(fd);
  auto value = json::parse_value(text);
  if (!value) return error_from_message("The plan is not JSON: " + value.error().message);
  // A missing key or a value of the wrong type throws, and the catch turns it into an error
  // result. "notify" is required here, although Plan has a default for it.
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

Status check_and_prepare(const Plan& plan) {
  const auto launcher_folder = plan.exe.parent_path();
  for (const auto& entry : plan.entries) {
    if (!matches(entry.source, entry.sha256)) return error_from_message("Update verification failed.");
    // This comes before create_directories, which would follow a linked folder and create folders
    // elsewhere.
    if (!no_links_below(launcher_folder, entry.target) || !no_links_below(launcher_folder, entry.backup)) {
      return error_from_message("Update verification failed.");
    }
    std::error_code ec;
    std::filesystem::create_directories(entry.target.parent_path(), ec);
    if (ec) return error_from_message("Unable to create " + entry.target.parent_path().string() + ": " + ec.message());
    std::filesystem::create_directories(entry.backup.parent_path(), ec);
    if (ec) return error_from_message("Unable to create " + entry.backup.parent_path().string() + ": " + ec.message());
  }
  return {};
}

Status replace_files(const Plan& plan, std::vector<Applied>& applied) {
  for (const auto& entry : plan.entries) {
    const auto copy = velm_new(entry.target);
    // The copy is hashed again because the source may have changed since the first pass, and this
    // happens while the old target is still in place.
    if (!copy_synced(entry.source, copy, mode_for(plan, entry)) || !matches(copy, entry.sha256)) {
      return error_from_message("Copied update verification failed.");
    }
    // Taken before the rename, after which the target exists in either case.
    const bool had_target = exists_no_follow(entry.target);
    auto placed = with_retries([&]() -> Status {
      if (had_target) {
        // A hard link keeps the old content under the backup name when the rename replaces the
        // target; where linking fails, the file is copied. A retry after a failed rename finds the
        // backup there and goes straight to the rename.
        if (!exists_no_follow(entry.backup) && ::link(entry.target.c_str(), entry.backup.c_str()) != 0) {
          struct stat info {};
          const mode_t mode = ::lstat(entry.target.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644;
          if (auto copied = copy_synced(entry.target, entry.backup, mode); !copied) return copied;
        }
      }
      if (::rename(copy.c_str(), entry.target.c_str()) != 0) return error_from_message(os_text("rename"));
      return {};
    });
    if (!placed) return placed;
    // Recorded before the last check, so a file that fails it is rolled back as well. An entry
    // whose rename never succeeded is not recorded.
    applied.push_back(Applied{&entry, had_target});
    if (!matches(entry.target, entry.sha256)) return error_from_message("Installed update verification failed.");
  }
  return {};
}

std::string roll_back(const std::vector<Applied>& applied) {
  std::string notes;
  // A failed entry adds a note and the loop goes on to the rest; an empty answer means that no
  // step failed.
  for (const auto& [entry, had_backup] : applied) {
    Status undone = with_retries([&]() -> Status {
      if (had_backup && exists_no_follow(entry->backup)) {
        struct stat info {};
        const mode_t mode = ::lstat(entry->backup.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644;
        const auto copy = velm_new(entry->target);
        // The backup is copied, not moved, so it is still there after the rollback.
        if (auto copied = copy_synced(entry->backup, copy, mode); !copied) return copied;
        if (::rename(copy.c_str(), entry->target.c_str()) != 0) return error_from_message(os_text("rename"));
        return {};
      }
      // A newly placed file is undone by deleting it; one that is already gone counts as done.
      if (::unlink(entry->target.c_str()) != 0 && errno != ENOENT) return error_from_message(os_text("delete"));
      return {};
    });
    if (!undone) notes += "\nRollback: " + undone.error().message;
  }
  return notes;
}

}  // namespace velmora::installer
