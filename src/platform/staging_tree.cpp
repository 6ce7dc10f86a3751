/*
 * Empties and deletes folder trees through open directory descriptors, so swapping a path for a
 * link cannot lead the walk elsewhere. remove_folder_tree opens the top folder and hands it to
 * empty_open_folder, which calls itself for each sub-folder. A folder is removed only after its
 * contents, since a non-empty one cannot be.
 */
#include "platform/staging_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/presence.h"

namespace velmora::platform {

Status empty_open_folder(int dir, const std::filesystem::path& shown, std::string_view keep) {
  auto names = list_folder_entries(dir, shown);
  if (!names) return names.error();
  Status first;
  auto failed = [&](std::string_view what, const std::string& name, int error_number) {
    if (first) first = error_from_message(path_error_text(std::string(what), shown / name, error_number));
  };
  // An entry that vanished meanwhile counts as removed.
  for (const auto& name : *names) {
    if (name == keep) continue;
    struct stat info{};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!means_absent(errno)) failed("Unable to look at", name, errno);
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        failed("Unable to open", name, errno);
        continue;
      }
      // `keep` is not passed down, so it spares a name only at the top level.
      Status emptied = empty_open_folder(child, shown / name);
      ::close(child);
      // The sub-folder still holds something, so removing it would fail too; the deeper error is
      // the one reported.
      if (!emptied) {
        if (first) first = std::move(emptied);
        continue;
      }
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && !means_absent(errno)) failed("Unable to remove", name, errno);
    } else if (::unlinkat(dir, name.c_str(), 0) != 0 && !means_absent(errno)) {
      failed("Unable to remove", name, errno);
    }
  }
  return first;
}

void remove_folder_tree(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    ::unlink(folder.c_str());  // a link or a file put in the folder's place
    return;
  }
  (void)empty_open_folder(dir, folder);
  ::close(dir);
  ::rmdir(folder.c_str());
}

}  // namespace velmora::platform
