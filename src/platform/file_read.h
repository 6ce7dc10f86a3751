#pragma once
// Opening and reading state files safely, telling a missing file apart from other failures, and
// the text of an operating-system error.
//
// Every state, key, lock and staging file goes through open_state_file: it never follows a
// symbolic link, never blocks on a named pipe or a device, and hands out only regular files. A
// lock may therefore be held across such an open.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>
#include <string>

#include "platform/file_stamp.h"
#include "util/result.h"

namespace velmora {

enum class FileReadError {
  missing,     // the file does not exist
  unreadable,  // it exists but cannot be examined or read (a folder, a link, a pipe, no permission, an I/O error)
  too_large,   // it holds more than the limit; nothing beyond the size was read
};

struct FileReadFailure {
  FileReadError kind;
  int os_error = 0;  // the errno behind it (EISDIR for a folder, EFBIG for too large)
  // What sits at the path when it is not a regular file (a link, a pipe, a folder, a device).
  std::filesystem::file_type found = std::filesystem::file_type::unknown;
  bool operator==(FileReadError other) const { return kind == other; }
};

enum class StateFileAccess {
  read,    // an existing file, for reading
  write,   // created when missing (mode 0600), emptied, for writing
  lock,    // created when missing (mode 0600), for reading and writing; left as it is
};

// An open descriptor (O_CLOEXEC, blocking again after the checks) of the regular file at `path`.
// A symbolic link, a named pipe, a device, a socket or a folder at `path` is refused without
// being followed, opened for data or changed.
Result<int, FileReadFailure> open_state_file(const std::filesystem::path& path, StateFileAccess access);

// The whole content of `path`, at most `limit` bytes, opened with open_state_file. The size is
// tested before the file is read. `stamps`, when given, receives the file's stamps before and
// after the read.
Result<std::string, FileReadFailure> read_whole_file(const std::filesystem::path& path,
                                                     std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                                     platform::ReadStamps* stamps = nullptr);

// The content of `path` handed to `chunk` in order, a buffer at a time, at most `limit` bytes,
// opened and checked as read_whole_file does; for hashing a file without holding it whole.
// Answers the number of bytes handed on; `stamps` as for read_whole_file.
Result<std::uint64_t, FileReadFailure> read_file_chunks(const std::filesystem::path& path, std::size_t limit,
                                                        const std::function<void(std::string_view)>& chunk,
                                                        platform::ReadStamps* stamps = nullptr);

// An operating-system error as text: "Is a directory (os error 21)".
std::string io_error_text(int error_number);

// What is wrong with the file at `path`, as a sentence that names it: "/d/x.json is a named pipe,
// not a regular file.", "/d/x.json is a symbolic link; links are not followed.".
std::string file_failure_text(const std::filesystem::path& path, const FileReadFailure& failure);

}  // namespace velmora
