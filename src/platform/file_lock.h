#pragma once
// Exclusive whole-file locks that other processes see, Java's FileChannel locks included.
// Built on open-file-description locks (F_OFD_SETLK): they belong to the open file, not to the
// process, so two opens in one process also exclude each other, and they vanish when the holder
// closes the file or dies. The lock file is opened with O_CLOEXEC, so child processes never share it.

#include <filesystem>
#include <optional>

#include "util/result.h"

namespace velmora::platform {

// A held lock; unlocks and closes its file when destroyed.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }
  // The open file the lock belongs to; another process given a copy of it shares the lock.
  int descriptor() const { return fd_; }
  // Releases the lock now (closing the file releases it).
  void unlock();
  // Closes this process's copy of the open file without unlocking it: a process the lock was
  // handed to (start_detached_with_pidfd) keeps holding it. An unlock would end it for both.
  void leave_to_others();

 private:
  friend Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);
  friend Result<FileLock> lock_file(const std::filesystem::path& path);
  friend std::optional<FileLock> adopt_lock(int fd, const std::filesystem::path& path);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the lock without waiting, creating the file when missing. Answers the lock, nothing when
// another holder has it, or an error when the file cannot be opened or locked.
Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);

// Takes the lock, waiting as long as another holder has it; creates the file when missing.
Result<FileLock> lock_file(const std::filesystem::path& path);

// Takes over a held lock that a starting process handed down as descriptor `fd` (the same open
// file, so the lock never lapses in between). Nothing when `fd` is not open on the regular file at
// `path` (the descriptor is then left as it is) or when another open file holds its lock. The
// lock file's descriptor is made close-on-exec again, so programs started later never share it.
std::optional<FileLock> adopt_lock(int fd, const std::filesystem::path& path);

// True when someone else holds a lock on the file at this moment (a lock held through another open
// of this process counts too). A missing file is not locked and is not created.
Result<bool> is_locked_by_other(const std::filesystem::path& path);

}  // namespace velmora::platform
