/*
 * Answers what kind of thing a path is and how large, and lists sandboxed applications' folders
 * using the same link-refusing test. Most lookups turn a failure into "no" or an empty list; only
 * own_attributes passes on the system's reason.
 */
#include "platform/own_attributes.h"

#include <sys/stat.h>
#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "platform/file_read.h"

namespace velmora::platform {

Result<OwnAttributes> own_attributes(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return error_from_message(io_error_text(errno));
  OwnAttributes attributes;
  // For a symbolic link this is the length of its target text, not the size of the file it leads
  // to.
  attributes.size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISREG(st.st_mode)) attributes.kind = PathKind::regular;
  else if (S_ISDIR(st.st_mode)) attributes.kind = PathKind::directory;
  else if (S_ISLNK(st.st_mode)) attributes.kind = PathKind::link;
  else attributes.kind = PathKind::other;
  return attributes;
}

bool is_real_folder(const std::filesystem::path& path) {
  auto attributes = own_attributes(path);
  // A path that cannot be read counts as not being a real folder.
  return attributes && attributes->kind == PathKind::directory;
}

std::optional<std::uint64_t> followed_file_size(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::vector<std::filesystem::path> sandboxed_app_folders(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> folders;
  if (home.empty()) return folders;
  const std::filesystem::path apps = home / ".var" / "app";
  if (!is_real_folder(apps)) return folders;
  DIR* dir = ::opendir(apps.c_str());
  if (dir == nullptr) return folders;
  std::size_t taken = 0;
  while (taken < 256) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    // Both are real folders, so they would pass the test below and be listed as applications.
    if (name == "." || name == "..") continue;
    const std::filesystem::path app = apps / std::string(name);
    if (!is_real_folder(app)) continue;
    // Counts applications, not entries or answers: skipped files and links are free, and 256
    // applications can yield up to 768 folders.
    ++taken;
    folders.push_back(app);
    for (const char* inner : {"data", "config"}) {
      if (is_real_folder(app / inner)) folders.push_back(app / inner);
    }
  }
  ::closedir(dir);
  return folders;
}

}  // namespace velmora::platform
