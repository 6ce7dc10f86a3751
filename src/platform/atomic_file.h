#pragma once
// Replacing a whole file so that every reader sees either the complete old or the complete new
// content, also after a crash.

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace velmora {

// The sibling that stages a new content of `target`: the file name's extension replaced by "tmp"
// (archive.tar.gz -> archive.tar.tmp); a name without an extension, or whose only dot is its first
// character, gets ".tmp" appended (notes -> notes.tmp, .hidden -> .hidden.tmp).
std::filesystem::path staging_path_for(const std::filesystem::path& target);

// Writes `bytes` as the new complete content of `target`: creates the parent folder, writes the
// staging file, flushes it to the storage device, renames it over the target and flushes the folder.
// Failures: "Invalid account storage.", "Account folder could not be created: <why>",
// "Accounts could not be saved: <why>" (the file and what is wrong with it; something other than a
// regular file at the staging name is never opened); the target is then unchanged and a staging file may stay behind
// (the next write truncates and reuses it). Callers keep two writers of one staging name apart.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace velmora
