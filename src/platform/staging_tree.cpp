#include "platform/staging_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"

namespace velmora::platform {
namespace {

// Empties the open folder `dir` (the descriptor is consumed).
void empty_folder(int dir) {
  for (const auto& name : folder_entry_names(dir)) {
    struct stat info{};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) empty_folder(child);
      ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dir, name.c_str(), 0);
    }
  }
  ::close(dir);
}

}  // namespace

void remove_folder_tree(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    ::unlink(folder.c_str());  // a link or a file put in the folder's place
    return;
  }
  empty_folder(dir);
  ::rmdir(folder.c_str());
}

}  // namespace velmora::platform
