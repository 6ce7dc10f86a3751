#pragma once
// Choosing the start mode from the command line, and the account directory of the account modes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace velmora {

enum class StartMode { sign_in_only, account_bridge, normal };

inline constexpr std::string_view kMissingAccountDirectory = R"({"error":"Missing account directory"})";

// --velmora-account-login anywhere wins, then --velmora-account-bridge, else the normal start.
// `args` holds every argument, the program path included.
StartMode select_start_mode(const std::vector<std::string>& args);

// The argument after the first "--data-dir" that has one, when it is an absolute path.
std::optional<std::filesystem::path> account_directory(const std::vector<std::string>& args);

// The argument after the first "--data-dir" that has one (any path), for the normal start.
std::optional<std::string> data_dir_argument(const std::vector<std::string>& args);

struct DataFolder {
  std::filesystem::path path;
  bool is_default = false;
};

// --data-dir (first occurrence with a following argument), else VELMORA_LAUNCHER_DATA_DIR, both
// of which must be absolute ("Launcher data directory must be absolute."); else the application
// identifier's folder in the roaming application-data folder.
Result<DataFolder> resolve_data_folder(const std::vector<std::string>& args, const char* env_value);

}  // namespace velmora
