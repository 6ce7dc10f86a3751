#pragma once
// Loading launcher-settings.json at start.

#include <cstddef>
#include <filesystem>

#include "core/settings.h"
#include "util/result.h"

namespace velmora {

// A settings file larger than this is refused before it is read.
inline constexpr std::size_t kSettingsFileLimit = std::size_t{4} << 20;

// Why a settings file stopped the start: it could not be looked at or read (an I/O error, no
// permission, out of descriptors), and so may well be intact; or what is at its path is no valid
// settings file (not a regular file, too large, not UTF-8 or JSON, values that do not pass).
enum class SettingsFault { unreadable, invalid };

// When nothing is at `path`: writes the built-in defaults there (pretty layout, staged and
// renamed, flushed) and answers them. This happens under launcher-settings.lock, so a launcher
// starting at the same time reads the file only once it is complete. Otherwise reads, decodes and
// checks the file; in memory only, concurrentDownloads is clamped to 1..16 and instances named
// exactly "Mein Velmora" are renamed "Velmora <version>". Any failure answers its text and leaves the file as it was;
// an existing file is never overwritten, also when its metadata cannot be read. Only a regular file
// is read: a symbolic link (also a dangling one), a named pipe or a device is refused by name.
// `fault`, when given, receives which kind of failure it was.
Result<Settings> load_settings_file(const std::filesystem::path& path, SettingsFault* fault = nullptr);

}  // namespace velmora
