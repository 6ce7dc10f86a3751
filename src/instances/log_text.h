#pragma once
// Reading bounded pieces of the game's text files (console log, crash reports) as UTF-8.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_read.h"
#include "util/unicode.h"

namespace velmora {

// At most the last `limit` bytes of the file (all of a shorter one); nothing when it cannot be
// opened. Bytes read before a read error are kept.
std::optional<std::string> read_file_tail(const std::filesystem::path& path, std::size_t limit);

// At most the first `limit` bytes of the file; nothing when it cannot be opened.
std::optional<std::string> read_file_head(const std::filesystem::path& path, std::size_t limit);


}  // namespace velmora
