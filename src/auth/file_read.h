#pragma once
// Reading a small file of the data folder whole, telling a missing file apart from other failures.

#include <cstddef>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace velmora {

enum class FileReadError {
  missing,     // the file does not exist
  unreadable,  // it exists but cannot be examined or read (a folder, no permission, an I/O error)
  too_large,   // it holds more than the limit; nothing beyond the size was read
};

// The whole content of `path`, at most `limit` bytes. The size is tested before the file is read.
Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace velmora
