#pragma once
// Whether something is at a path, in three answers: there (with what stat tells of it), not there,
// or the look itself failed. Only "no such file or directory" and "not a directory" on the way
// mean not there; any other failure (an I/O error, no permission, out of descriptors or memory)
// is an error with the system's reason, and a caller that would delete, rewrite, skip or settle
// something on the answer stops there instead.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace velmora::platform {

enum class Links {
  not_followed,  // a symbolic link at the path is itself what is there (lstat)
  followed,      // the link is followed; a dangling link is not there (stat)
};

// What stat answers for `path`, nothing when it is not there, or "Unable to look at <path>: <reason>.".
Result<std::optional<struct stat>> look_at(const std::filesystem::path& path, Links links = Links::not_followed);

// look_at without the details: true when something is there.
Result<bool> is_there(const std::filesystem::path& path, Links links = Links::not_followed);

// True when `error_number` (an errno) means that nothing is at the path looked at.
bool means_absent(int error_number);

// "<what> <path>: <reason>." for the errno `error_number`, as in "Unable to read /a/b: Input/output error.".
std::string path_error_text(const std::string& what, const std::filesystem::path& path, int error_number);

}  // namespace velmora::platform
