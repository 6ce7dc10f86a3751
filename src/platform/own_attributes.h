#pragma once
// What a path itself is, read without following a link (lstat), and the folder rules of the file
// system that imports of other launchers' folders rely on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace velmora::platform {

enum class PathKind {
  regular,    // a plain file
  directory,  // a real folder
  link,       // a symbolic link, whatever it points to
  other,      // a named pipe, a socket or a device: never opened for data
};

struct OwnAttributes {
  PathKind kind = PathKind::other;
  std::uint64_t size = 0;
};

// The path's own attributes; the system's error text ("No such file or directory (os error 2)")
// when they cannot be read.
Result<OwnAttributes> own_attributes(const std::filesystem::path& path);

// True when the path itself is a folder (not a link to one).
bool is_real_folder(const std::filesystem::path& path);

// The size of the regular file at the path, following links; none for anything else.
std::optional<std::uint64_t> followed_file_size(const std::filesystem::path& path);

// Separator put between a folder and a name when paths are joined as text.
inline constexpr char kPathSeparator = '/';

// An absolute path on this system: one that starts at the root.
inline bool is_absolute_path_text(std::string_view text) { return !text.empty() && text.front() == '/'; }

// Installed sandboxed (Flatpak) applications' own folders below the home folder, where sandboxed
// launchers keep their data: ~/.var/app/<app id>, its data/ and its config/, for at most 256
// applications in the order the system lists them. Only real folders are answered.
std::vector<std::filesystem::path> sandboxed_app_folders(const std::filesystem::path& home);

}  // namespace velmora::platform
