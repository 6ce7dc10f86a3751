#pragma once
// What a release channel may offer: the channel's manifest address (launcher-update.json beside
// the executable, else the Velmora service), the rule for every update address, the manifest
// record and its files, the path rule, and the version comparison with the running launcher.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_record.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kUpdateSettingsName = "launcher-update.json";
inline constexpr std::uint64_t kMaxUpdateFileSize = 2'147'483'648ULL;
inline constexpr std::uint64_t kMaxUpdateTotalSize = 8'589'934'592ULL;
inline constexpr std::size_t kMaxUpdateFiles = 10'000;
inline constexpr std::string_view kLauncherFolderUnavailable = "Launcher folder is unavailable.";

struct Download {
  std::string path;
  std::string role;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const Download&) const = default;
};

struct UpdateManifest {
  std::string version;
  std::string channel;
  std::string platform;
  std::vector<Download> files;
  std::uint64_t build = 0;
  bool operator==(const UpdateManifest&) const = default;
};

const json::Record<Download>& download_record();
const json::Record<UpdateManifest>& update_manifest_record();

// The whole text as a manifest: duplicate keys, fractional or negative numbers and trailing
// bytes refused.
Result<UpdateManifest> read_update_manifest(std::string_view text);

// The folder holding the executable at `executable`, or "Launcher folder is unavailable.".
Result<std::filesystem::path> launcher_folder(const Result<std::filesystem::path>& executable);

// The channel's manifest address from <launcher folder>/launcher-update.json, or the service's
// for "stable" and "preview" when that file is absent; nothing when the file names no such channel.
Result<std::optional<std::string>> read_update_settings(const Result<std::filesystem::path>& folder,
                                                        std::string_view channel);

// The address to request: https, a host, no user, password or fragment; the service's second host
// name becomes its first.
Result<std::string> check_update_url(std::string_view address);

// A relative path of plain names that is safe below the launcher folder on every platform.
bool is_safe_update_path(std::string_view path);

// Gives the file of role "launcher" the executable's name.
Status assign_launcher_file_role(UpdateManifest& manifest, std::string_view launcher_name);

// The total size of the update's files, or why it cannot be offered on this channel.
Result<std::uint64_t> validate_update_manifest(const UpdateManifest& manifest, std::string_view channel,
                                               std::string_view launcher_name);

// True when the offered version (and build, for the same version) is newer than the running one.
Result<bool> compare_update_version(std::string_view offered, std::uint64_t offered_build, std::string_view running,
                                    std::uint64_t running_build);

}  // namespace velmora
