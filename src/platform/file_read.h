#pragma once
// Reading a file whole, telling a missing file apart from other failures, and the text of an
// operating-system error.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

#include "util/result.h"

namespace velmora {

enum class FileReadError {
  missing,     // the file does not exist
  unreadable,  // it exists but cannot be examined or read (a folder, no permission, an I/O error)
  too_large,   // it holds more than the limit; nothing beyond the size was read
};

struct FileReadFailure {
  FileReadError kind;
  int os_error = 0;  // the errno behind it (EISDIR for a folder, EFBIG for too large)
  bool operator==(FileReadError other) const { return kind == other; }
};

// The whole content of `path`, at most `limit` bytes. The size is tested before the file is read.
Result<std::string, FileReadFailure> read_whole_file(const std::filesystem::path& path,
                                                     std::size_t limit = std::numeric_limits<std::size_t>::max());

// An operating-system error as text: "Is a directory (os error 21)".
std::string io_error_text(int error_number);

}  // namespace velmora
