#include "platform/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace velmora {

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : keep(std::exchange(other.keep, true)), path_(std::move(other.path_)) {}

void remove_staging_folder(const std::filesystem::path& folder, bool keep) {
  if (keep || folder.empty()) return;
  // Work relative to the opened folder, so no entry name is resolved through a link; a folder
  // path that is itself a link is not opened at all.
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd >= 0) {
    if (DIR* dir = ::fdopendir(dir_fd)) {
      while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
          ::unlinkat(dir_fd, entry->d_name, 0);
      }
      ::closedir(dir);  // closes dir_fd as well
    } else {
      ::close(dir_fd);
    }
  }
  ::rmdir(folder.c_str());
}

}  // namespace velmora
