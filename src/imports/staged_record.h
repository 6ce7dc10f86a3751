#pragma once
// The record an import keeps in its mark of exactly what it staged, so that a marked folder left
// under an instance's name is removed only while it still holds that and nothing else.

#include <filesystem>
#include <string>

#include "util/result.h"

namespace velmora {

// The record of every entry below the folder open at `dir`, but its mark: each one's path
// relative to the folder, kind (file, folder, link), size, device, inode and modification time
// in nanoseconds, one line each in path order, then a closing line that tells a whole record from
// a cut one. Links are recorded, never followed. Any look that fails answers "Unable to look at
// <path>: <reason>." (or "Unable to open"/"Unable to list"); `shown` is the folder's path, for
// the texts. `dir` stays open.
Result<std::string> staged_record(int dir, const std::filesystem::path& shown);

}  // namespace velmora
