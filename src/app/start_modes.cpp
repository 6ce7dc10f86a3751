/*
 * Reads the command line to pick the start mode and the data folder. The account modes and the
 * normal start share one --data-dir lookup but differ on a bad value: the first get no directory,
 * the second an error to show.
 */
#include "app/start_modes.h"

#include <algorithm>

#include "core/app_config.h"
#include "platform/known_folders.h"

namespace velmora {

StartMode select_start_mode(const std::vector<std::string>& args) {
  auto has = [&](std::string_view s) { return std::find(args.begin(), args.end(), s) != args.end(); };
  if (has("--velmora-account-login")) return StartMode::sign_in_only;
  if (has("--velmora-account-bridge")) return StartMode::account_bridge;
  return StartMode::normal;
}

std::optional<std::string> data_dir_argument(const std::vector<std::string>& args) {
  // Stopping one short keeps args[i + 1] in range, also for an empty list. A trailing --data-dir
  // is skipped, and for --data-dir /a --data-dir /b the answer is /a.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--data-dir") return args[i + 1];
  return std::nullopt;
}

std::optional<std::filesystem::path> account_directory(const std::vector<std::string>& args) {
  auto dir = data_dir_argument(args);
  if (!dir) return std::nullopt;
  std::filesystem::path path(*dir);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

Result<DataFolder> resolve_data_folder(const std::vector<std::string>& args, const char* env_value) {
  std::optional<std::string> explicit_dir = data_dir_argument(args);
  // The variable counts only when the argument is missing.
  if (!explicit_dir && env_value) explicit_dir = env_value;
  if (explicit_dir) {
    std::filesystem::path path(*explicit_dir);
    if (!path.is_absolute()) return error_from_message("Launcher data directory must be absolute.");
    return DataFolder{path, false};
  }
  auto roaming = platform::roaming_app_data_folder();
  if (!roaming) return roaming.error();
  return DataFolder{*roaming / kAppIdentifier, true};
}

}  // namespace velmora
