#pragma once
// The update check: the selected channel's manifest fetched, judged and compared with the
// running launcher; an offered update is kept as the Updater's pending manifest.

#include <filesystem>

#include "services/updater.h"
#include "util/result.h"

namespace velmora {

struct Store;

inline constexpr std::string_view kPreviousInstallFailed =
    "The previous update installation failed or was interrupted. Automatic retry is stopped. Install the latest "
    "launcher setup; your accounts and instances are preserved. Details are in the updates folder "
    "(install-error.txt).";
inline constexpr std::size_t kMaxManifestBytes = 2'000'000;

// <data folder>/updates/<channel>-<version>-<build>
std::filesystem::path update_stage_folder(const Updater& updater, const UpdateManifest& manifest);

// True when install-error.txt or install-pending.txt is in the folder (anything at either path).
Result<bool> previous_install_failed(const std::filesystem::path& stage_folder);

// The running executable's file name, or the check's texts when it cannot be had.
Result<std::string> launcher_file_name(const Updater& updater);

Result<UpdateState> check_for_update(Updater& updater, Store& store);

}  // namespace velmora
