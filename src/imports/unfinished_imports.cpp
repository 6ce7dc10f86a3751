#include "imports/unfinished_imports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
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

std::mutex& marking() {
  static std::mutex mutex;
  return mutex;
}

bool lock_whole(int fd) {
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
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

Result<ImportMark> ImportMark::make_folder(const fs::path& folder) {
  // A clean-up in this process never sees the folder empty and unmarked.
  std::lock_guard hold(marking());
  if (::mkdir(folder.c_str(), 0700) != 0) return import_failed(io_error_text(errno));
  const fs::path mark = folder / kImportMarkName;
  const int fd = ::open(mark.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || !lock_whole(fd)) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(mark.c_str());
    ::rmdir(folder.c_str());
    return import_failed(io_error_text(error));
  }
  return ImportMark(folder, fd);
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

  std::lock_guard hold(marking());
  for (const auto& name : folders) {
    const fs::path folder = instances / name;
    const bool staging = name.starts_with(kStagingPrefix);
    auto mark = take_abandoned_mark(folder);
    if (!mark) {
      // A staging folder whose import died before it could place the mark is still empty.
      if (staging) ::rmdir(folder.c_str());
      continue;
    }
    if (!staging && find_profile(listed, name)) ::unlink((folder / kImportMarkName).c_str());
    else remove_marked_folder(folder);
    ::close(*mark);
  }
}

}  // namespace velmora
