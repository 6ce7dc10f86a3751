#pragma once
// The file operations of an update installation. Each answers the system's reason when it fails
// ("Unable to read <path>: Input/output error."), never a guess: a file that could not be opened
// is not "missing" and not "different".

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/install_steps.h"
#include "util/result.h"

namespace velmora::installer {

Identity identity_of(const struct stat& info);

// The name of the copy made beside `target` before it is moved over it.
std::filesystem::path velm_new(const std::filesystem::path& target);

// A regular file's SHA-256 (lower-case hexadecimal) and identity, read through one open that
// never follows a link.
struct Digest {
  std::string sha256;
  Identity identity;
};
Result<Digest> digest_of(const std::filesystem::path& path);

// The whole content of a file, never through a link; nothing when nothing is there.
Result<std::optional<std::string>> read_text(const std::filesystem::path& path);

// Copies `from` to `to` (replaced, never through a link) with `mode`, synced to disk.
Status copy_synced(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode);

// Moves `from` over `to` in one step and flushes the folder; a failed flush fails the move.
Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file (nothing there is fine) and flushes its folder.
Status remove_synced(const std::filesystem::path& path);

// Replaces `path` whole: its staging sibling (.tmp) written and flushed, moved over it, the
// folder flushed. Any failure, the folder's flush included, is the answer.
Status write_whole(const std::filesystem::path& path, std::string_view text);

// "<what> <path>: <reason>." for the error just reported by the system.
Error file_error(const char* what, const std::filesystem::path& path, int error_number = errno);

}  // namespace velmora::installer
