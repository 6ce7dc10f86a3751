#pragma once
// The asset objects of a native client build: its asset index turned into the list of files to
// check and fetch. An index lists thousands of objects and takes a while to read, so a launch
// drafts the list early, on a thread of its own beside its package check, and the asset step
// takes the draft only when the index it reads then holds the very same text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/download_batch.h"
#include "util/result.h"

namespace velmora {

// The files the index text lists below the build folder, or "Invalid asset index.",
// "Invalid asset hash.", "Invalid asset size." or the parser's text.
Result<std::vector<net::BatchFile>> asset_object_files(const std::filesystem::path& folder, std::string_view text);

// An index read ahead of the asset step, with the list made from it.
struct AssetListDraft {
  std::filesystem::path index;  // the index file
  std::string text;             // its text when it was read
  Result<std::vector<net::BatchFile>> files;
};

// Reads the index of the version's native build below `release` and lists its files; nothing when
// the build or its index cannot be read (the asset step then finds out why itself).
std::optional<AssetListDraft> draft_asset_list(const std::filesystem::path& release, std::string_view version);

}  // namespace velmora
