#include "imports/unfinished_imports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/store.h"
#include "imports/import_instance.h"
#include "platform/file_read.h"
#include "platform/fs.h"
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
// import holds; nothing otherwise (no mark, a mark in use, or something else at its name).
std::optional<int> take_abandoned_mark(const fs::path& folder) {
  const fs::path mark = folder / kImportMarkName;
  const int fd = ::open(mark.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  // A mark the import removed between the open and the lock is no longer a leftover.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !lock_whole(fd) || ::fstat(fd, &info) != 0 ||
      info.st_nlink == 0) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

// Removes the folder's content, then its mark, then the folder.
void remove_marked_folder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    for (const auto& name : platform::folder_entry_names(dir))
      if (name != kImportMarkName) platform::remove_folder_tree(folder / name);
    ::close(dir);
  }
  ::unlink((folder / kImportMarkName).c_str());
  ::rmdir(folder.c_str());
}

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
  remove_marked_folder(folder_);
  ::close(fd_);
}

void ImportMark::finish() {
  if (fd_ < 0) return;
  ::unlink((folder_ / kImportMarkName).c_str());
  ::close(fd_);
  fd_ = -1;
}

void remove_unfinished_imports(const fs::path& instances, const std::vector<Profile>& listed) {
  const int dir = ::open(instances.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> folders;
  for (auto& name : platform::folder_entry_names(dir)) {
    struct stat info{};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
      folders.push_back(std::move(name));
  }
  ::close(dir);

  for (const auto& name : folders) {
    const fs::path folder = instances / name;
    const bool staging = name.starts_with(kStagingPrefix);
    auto mark = take_abandoned_mark(folder);
    if (!mark) {
      // An empty staging folder is what a removal stopped before its last step left: a running
      // import's staging folder always holds its mark.
      if (staging) ::rmdir(folder.c_str());
      continue;
    }
    if (!staging && find_profile(listed, name)) ::unlink((folder / kImportMarkName).c_str());
    else remove_marked_folder(folder);
    ::close(*mark);
  }
}

}  // namespace velmora
