#pragma once
// Importing a pack or another launcher's instance as a new instance: the whole instance is
// assembled in a staging folder beside the others and moved to its own name only when the
// settings with its profile are written; any failure leaves the settings and the instances as
// they were and no staging folder behind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/settings.h"
#include "core/store.h"
#include "imports/file_rules.h"
#include "imports/pack_downloads.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kStagingPrefix = ".import-";

struct ImportRequest {
  std::string path;                                     // the pack file or game folder
  std::optional<std::string> supportPath;               // where a CurseForge pack's files are looked for
  std::optional<std::vector<std::string>> conversion;  // a release id or "exclude" per mod of the pack's list
  Profile profile;                                      // the new instance
  Options options;
  std::filesystem::path runtimes;  // the runtime cache's release folder
  std::stop_token stop;            // a stop request ends the import; the staging folder goes with it
  std::chrono::seconds download_stall_limit = kPackDownloadStallLimit;
};

struct SettingsCopyResult {
  Settings settings;  // with the new profile last
  std::uint64_t copied = 0;
  std::vector<std::string> skipped;
};

// Keys "settings", "copied", "skipped".
json::OrderedJson settings_copy_result_to_json(const SettingsCopyResult& result);

// The whole import; the first failure is the answer.
Result<SettingsCopyResult> import_into_new_instance(const ImportRequest& request, Store& store);

}  // namespace velmora
