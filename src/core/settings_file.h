#pragma once
// Loading launcher-settings.json at start.

#include <filesystem>

#include "core/settings.h"
#include "util/result.h"

namespace velmora {

// When the file does not exist: writes the built-in defaults there (pretty layout, plain
// create-or-truncate write) and answers them. Otherwise reads, decodes and checks the file; in
// memory only, concurrentDownloads is clamped to 1..16 and instances named exactly "Mein Velmora"
// are renamed "Velmora <version>". Any failure answers its text and leaves the file as it was;
// an existing file is never overwritten, also when its metadata cannot be read.
Result<Settings> load_settings_file(const std::filesystem::path& path);

}  // namespace velmora
