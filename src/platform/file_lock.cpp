#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/file_read.h"

namespace velmora::platform {
namespace {

Error lock_error(std::string_view what, const std::filesystem::path& path, int err) {
  return error_from_message(std::string(what) + " " + path.string() + ": " + io_error_text(err) + ".");
}

struct flock whole_file(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
  fl.l_pid = 0;  // must be 0 for open-file-description locks
  return fl;
}

// A lock file is a regular file of this user's; a link or a pipe in its place is refused without
// being followed or waited for.
Result<int> open_lock_file(const std::filesystem::path& path) {
  auto fd = open_state_file(path, StateFileAccess::lock);
  if (!fd) return error_from_message(file_failure_text(path, fd.error()));
  return *fd;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    unlock();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { unlock(); }

void FileLock::unlock() {
  if (fd_ < 0) return;
  struct flock fl = whole_file(F_UNLCK);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
  ::close(fd_);
  fd_ = -1;
}

void FileLock::leave_to_others() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path) {
  Result<int> fd = open_lock_file(path);
  if (!fd) return fd.error();
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(*fd, F_OFD_SETLK, &fl) == 0) return std::optional<FileLock>(FileLock(*fd));
  int err = errno;
  ::close(*fd);
  if (err == EAGAIN || err == EACCES) return std::optional<FileLock>();
  return lock_error("Cannot lock", path, err);
}

Result<FileLock> lock_file(const std::filesystem::path& path) {
  Result<int> fd = open_lock_file(path);
  if (!fd) return fd.error();
  struct flock fl = whole_file(F_WRLCK);
  while (::fcntl(*fd, F_OFD_SETLKW, &fl) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(*fd);
    return lock_error("Cannot lock", path, err);
  }
  return FileLock(*fd);
}

std::optional<FileLock> adopt_lock(int fd, const std::filesystem::path& path) {
  struct stat open_file {}, named {};
  if (::fstat(fd, &open_file) != 0 || !S_ISREG(open_file.st_mode)) return std::nullopt;
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_dev != open_file.st_dev ||
      named.st_ino != open_file.st_ino) {
    return std::nullopt;
  }
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return std::nullopt;
  // Locking again through the open file that holds the lock succeeds and keeps it held; it fails
  // only when another open file holds it.
  struct flock fl = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) return std::nullopt;
  return FileLock(fd);
}

Result<bool> is_locked_by_other(const std::filesystem::path& path) {
  auto opened = open_state_file(path, StateFileAccess::read);
  if (!opened) {
    if (opened.error() == FileReadError::missing) return false;
    return error_from_message(file_failure_text(path, opened.error()));
  }
  const int fd = *opened;
  struct flock fl = whole_file(F_WRLCK);
  int rc = ::fcntl(fd, F_OFD_GETLK, &fl);
  int err = errno;
  ::close(fd);
  if (rc != 0) return lock_error("Cannot test the lock of", path, err);
  return fl.l_type != F_UNLCK;
}

}  // namespace velmora::platform
