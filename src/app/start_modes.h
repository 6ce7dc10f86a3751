#pragma once
// Choosing the start mode from the command line, and the account directory of the account modes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace velmora
