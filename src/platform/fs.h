#pragma once
// File primitives for replacing files safely. Every descriptor opened here is O_CLOEXEC.
// Failures carry a short technical text; callers put their own user-facing text in its place.

#include <filesystem>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace velmora::platform {

// Writes all of `bytes` to the open descriptor `fd`. An interrupted write is retried; a write that
// accepts zero bytes while bytes remain is a failure.
Status write_all(int fd, std::string_view bytes);

// Creates `path` (mode 0600, or empties it when it exists) and writes `bytes` as its whole content;
// with `flush` the data is on the storage device (fsync) before the file is closed. Anything but a
// regular file at `path` (a symbolic link, a named pipe, a device) is refused, never followed or
// waited for (open_state_file).
Status write_file(const std::filesystem::path& path, std::string_view bytes, bool flush);

// Copies the regular file `from` (a link to one is fine) into `to`, opened like write_file:
// anything but a regular file at `to` is refused, never followed or waited for. `to` takes the
// permission bits of `from`. A pipe or device at `from` is refused without waiting.
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` in one step, replacing an existing `to` (rename(2)).
Status rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` in one step, failing when anything already exists at `to`.
Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes the entries of `folder` durable (fsync of the folder), e.g. after a rename inside it.
Status sync_folder(const std::filesystem::path& folder);

// Creates `folder` with every missing ancestor, each new one private to this user (0700); folders
// that exist already are fine and keep their permissions.
Status create_directories(const std::filesystem::path& folder);

// std::filesystem::create_directories with each new folder private to this user (0700): true when
// a folder was made, false (and no error) when `folder` is a folder already.
bool create_private_directories(const std::filesystem::path& folder, std::error_code& ec);

// std::filesystem::create_directory with the new folder private to this user (0700): true when it
// was made; false when a folder is there already, with ENOTDIR in `ec` when something else is.
bool create_private_directory(const std::filesystem::path& folder, std::error_code& ec);

// The entry names of the folder open at `dir`, without "." and ".."; `dir` stays open and its
// own position is not what the listing starts from. Nothing when the folder cannot be read.
std::vector<std::string> folder_entry_names(int dir);

// folder_entry_names, or "Unable to list <shown>: <reason>." when the folder cannot be read to its
// end; `shown` is the folder's path, for the text.
Result<std::vector<std::string>> list_folder_entries(int dir, const std::filesystem::path& shown);

}  // namespace velmora::platform
