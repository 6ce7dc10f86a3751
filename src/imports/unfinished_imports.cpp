#include "imports/unfinished_imports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/store.h"
#include "imports/import_instance.h"
#include "imports/staged_record.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "platform/staging_tree.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

bool lock_whole(int fd) {
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void close_keeping_errno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// Places the mark in `folder` locked before it has its name, so that no clean-up finds it free: an
// unnamed file locked and then linked in, or, where the file system makes no unnamed files, a file
// of another name locked and then renamed. Answers the open mark, or -1 with errno set.
int place_held_mark(const fs::path& folder) {
  const fs::path mark = folder / kImportMarkName;
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    if (lock_whole(unnamed) && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, mark.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return unnamed;
    ::close(unnamed);
  }
  const fs::path named = folder / (std::string(kImportMarkName) + ".new");
  const int fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!lock_whole(fd) || ::rename(named.c_str(), mark.c_str()) != 0) {
    close_keeping_errno(fd);
    const int error = errno;
    ::unlink(named.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

// The mark of `folder`, opened and locked, when it is a regular file still in place that no running
// import holds; nothing when there is no such mark (none, one in use, or something else at its
// name); the system's reason when the mark could not be looked at, so that nothing is decided on it.
Result<std::optional<int>> take_abandoned_mark(const fs::path& folder) {
  const fs::path mark = folder / kImportMarkName;
  const int fd = ::open(mark.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A link or a pipe at the mark's name is no mark.
    if (platform::means_absent(errno) || errno == ELOOP || errno == ENXIO) return std::optional<int>();
    return error_from_message(platform::path_error_text("Unable to look at", mark, errno));
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return error_from_message(platform::path_error_text("Unable to look at", mark, error));
  }
  // A mark the import removed between the open and the lock is no longer a leftover.
  if (!S_ISREG(info.st_mode) || !lock_whole(fd) || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
    ::close(fd);
    return std::optional<int>();
  }
  return std::optional<int>(fd);
}

// Unlinks the mark of `folder`, trying again a few times; the system's reason when it stays.
Status remove_mark(const fs::path& folder) {
  const fs::path mark = folder / kImportMarkName;
  int error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::unlink(mark.c_str()) == 0 || platform::means_absent(errno)) return {};
    error = errno;
  }
  return error_from_message("The import mark " + mark.string() + " could not be removed: " + std::strerror(error) + ".");
}

// Removes the content of the folder open at `dir`, then its mark, then the folder. The mark goes
// only once nothing else is left (a fresh listing shows it), so that whatever could not be removed
// is still marked and tried again at the next start. `dir` stays open.
Status remove_open_marked_folder(int dir, const fs::path& folder) {
  Status emptied = platform::empty_open_folder(dir, folder, kImportMarkName);
  if (emptied) {
    auto left = platform::list_folder_entries(dir, folder);
    if (!left) emptied = left.error();
    else if (std::any_of(left->begin(), left->end(), [](const std::string& name) { return name != kImportMarkName; }))
      emptied = error_from_message("Unable to empty " + folder.string() + ": something was added to it meanwhile.");
  }
  if (!emptied) return emptied;
  if (auto removed = remove_mark(folder); !removed) return removed;
  if (::rmdir(folder.c_str()) != 0 && !platform::means_absent(errno))
    return error_from_message(platform::path_error_text("Unable to remove", folder, errno));
  return {};
}

int open_folder(const fs::path& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

Status remove_marked_folder(const fs::path& folder) {
  const int dir = open_folder(folder);
  if (dir < 0) return error_from_message(platform::path_error_text("Unable to open", folder, errno));
  Status removed = remove_open_marked_folder(dir, folder);
  ::close(dir);
  return removed;
}

// The whole content of the open mark.
Result<std::string> read_mark(int fd, const fs::path& mark) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return error_from_message(platform::path_error_text("Unable to read", mark, errno));
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Settles an unlisted marked folder under an instance's name, its mark open at `mark_fd`: removed
// when it holds exactly what the mark records the import staged; otherwise kept whole, and only
// the mark goes. A look that fails touches nothing.
Status settle_moved_in(const fs::path& folder, int mark_fd) {
  auto recorded = read_mark(mark_fd, folder / kImportMarkName);
  if (!recorded) return recorded.error();
  // An older import's mark records nothing.
  if (recorded->empty()) return remove_mark(folder);
  const int dir = open_folder(folder);
  if (dir < 0) return error_from_message(platform::path_error_text("Unable to open", folder, errno));
  auto held = staged_record(dir, folder);
  Status settled;
  if (!held) settled = held.error();
  else if (*held == *recorded) settled = remove_open_marked_folder(dir, folder);
  else settled = remove_mark(folder);
  ::close(dir);
  return settled;
}

// What an import names the folders it makes before they are recorded: the staging name and the
// making name before it.
bool is_staging_name(std::string_view name) { return name.starts_with(kStagingPrefix) || name.starts_with(kMakingPrefix); }

}  // namespace

Result<ImportMark> ImportMark::make_folder(const fs::path& folder, const std::function<void()>& step) {
  auto next = [&] {
    if (step) step();
  };
  // Made and marked under a name no clean-up takes while it holds no mark, then renamed: under its
  // own name the folder is never without its held mark.
  const fs::path making = folder.parent_path() / (std::string(kMakingPrefix) + folder.filename().string());
  if (::mkdir(making.c_str(), 0700) != 0) return import_failed(io_error_text(errno));
  next();
  const int fd = place_held_mark(making);
  if (fd < 0) {
    const int error = errno;
    ::rmdir(making.c_str());
    return import_failed(io_error_text(error));
  }
  ImportMark mark(making, fd);
  next();
  if (auto moved = platform::rename_no_replace(making, folder); !moved) return import_failed(moved.error().message);
  mark.moved_to(folder);
  next();
  return mark;
}

ImportMark::ImportMark(ImportMark&& other) noexcept : folder_(std::move(other.folder_)), fd_(other.fd_) {
  other.fd_ = -1;
}

ImportMark::~ImportMark() {
  if (fd_ < 0) return;
  // What could not be removed keeps its mark, and the next start tries again.
  (void)remove_marked_folder(folder_);
  ::close(fd_);
}

Status ImportMark::record_staged() {
  const int dir = open_folder(folder_);
  if (dir < 0) return import_failed(platform::path_error_text("Unable to open", folder_, errno));
  auto record = staged_record(dir, folder_);
  ::close(dir);
  if (!record) return import_failed(record.error().message);
  // Written through the held mark, so that its lock stays; whole and flushed before the move.
  const fs::path mark = folder_ / kImportMarkName;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    return import_failed(platform::path_error_text("Unable to write", mark, errno));
  if (auto written = platform::write_all(fd_, *record); !written)
    return import_failed("Unable to write " + mark.string() + ": " + written.error().message + ".");
  if (::fsync(fd_) != 0) return import_failed(platform::path_error_text("Unable to write", mark, errno));
  return {};
}

Status ImportMark::finish() {
  if (fd_ < 0) return {};
  Status removed = remove_mark(folder_);
  ::close(fd_);
  fd_ = -1;
  return removed;
}

std::vector<Error> remove_unfinished_imports(const fs::path& instances, const std::vector<Profile>& listed) {
  std::vector<Error> problems;
  const int dir = ::open(instances.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    // Nothing there, or a link, which is not entered.
    if (!platform::means_absent(errno) && errno != ELOOP)
      problems.push_back(error_from_message(platform::path_error_text("Unable to open", instances, errno)));
    return problems;
  }
  std::vector<std::string> folders;
  auto names = platform::list_folder_entries(dir, instances);
  if (!names) problems.push_back(names.error());
  for (auto& name : names ? *names : std::vector<std::string>{}) {
    struct stat info{};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Left for the next start: nothing is decided on a failed look.
      if (!platform::means_absent(errno))
        problems.push_back(error_from_message(platform::path_error_text("Unable to look at", instances / name, errno)));
      continue;
    }
    if (S_ISDIR(info.st_mode)) folders.push_back(std::move(name));
  }
  ::close(dir);

  for (const auto& name : folders) {
    const fs::path folder = instances / name;
    const bool staging = is_staging_name(name);
    auto mark = take_abandoned_mark(folder);
    if (!mark) {
      problems.push_back(mark.error());
      continue;
    }
    if (!*mark) {
      // An empty staging folder is what a removal stopped before its last step left: a running
      // import's staging folder always holds its mark.
      // A folder under the making name holds no mark until it is placed: it may be being made.
      if (name.starts_with(kStagingPrefix) && !find_profile(listed, name)) ::rmdir(folder.c_str());
      continue;
    }
    // A listed folder keeps all it holds, and only its mark goes. An unlisted staging folder goes
    // with its content; one under an instance's name was moved in by an import that may not have
    // recorded it, and goes only while it holds exactly what the import staged.
    Status settled;
    if (find_profile(listed, name)) settled = remove_mark(folder);
    else if (staging) settled = remove_marked_folder(folder);
    else settled = settle_moved_in(folder, **mark);
    if (!settled) problems.push_back(settled.error());
    ::close(**mark);
  }
  return problems;
}

}  // namespace velmora
