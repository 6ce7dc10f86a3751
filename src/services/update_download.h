#pragma once
// The download of the pending update into its stage folder on the shared verified batch download:
// each file staged under ".partial" and renamed into place once its size and SHA-256 match.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "services/updater.h"
#include "util/result.h"

namespace velmora {

struct Store;

// Checks a staged file against its manifest entry, reading it in pieces of 256 KiB; a symbolic
// link is never followed.
Status verify_update_file(const std::filesystem::path& path, const Download& file);

// Checks the first `count` files of the manifest in the stage folder, several at once, with the
// answer of checking them one after another: the failure of the first file in the list that
// fails.
Status verify_update_files(const std::filesystem::path& stage, const std::vector<Download>& files, std::size_t count);

// Removes symbolic links met on the way from the stage folder to `target` (the links themselves,
// never what they point at), so nothing is written or read outside the folder.
Status unlink_stage_links(const std::filesystem::path& stage_folder, const std::filesystem::path& target);

Result<UpdateState> download_pending_update(Updater& updater, Store& store);

}  // namespace velmora
