#pragma once
// The pieces behind installing Forge and NeoForge: where an official installer comes from, the
// JSON documents inside it, running it, the main classes an installed loader may name, Maven
// coordinates as library paths, a loader profile's argument lists as final texts, and the small
// optional records kept beside an installation.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// The installer of a loader release on its maven. "Invalid loader version." for a version that
// is not a safe name (whatever the kind), "Unsupported installer." for a kind other than "forge"
// and "neoforge".
Result<std::string> loader_installer_url(std::string_view kind, std::string_view version);

// Entries above this size are refused.
inline constexpr std::uint64_t kInstallerEntryLimit = 8'388'608;  // 8 MiB

// One entry of the installer archive decoded as JSON, read in memory. "Loader installer is
// missing.", "Invalid loader installer.", "Loader installer metadata is missing.", "Unable to
// read loader metadata.", "Loader metadata is too large.", "Invalid loader metadata.".
Result<json::Json> read_installer_json(const std::filesystem::path& installer, std::string_view entry);

inline constexpr std::chrono::milliseconds kInstallerTimeLimit = std::chrono::seconds(600);

// Runs `java -Djava.awt.headless=true -jar <installer> --installClient <folder>` in `folder`, in
// a process group of its own, standard input empty, standard output and error written to
// <folder>/installer.log, and waits for it, checking every 200 ms. Beyond `limit` the installer
// and whatever it started are killed. "Unable to create installer log.", "Unable to start
// official loader installer.", "Unable to check loader installer.", "Loader installation failed.
// Details: <log path>", "Loader installation timed out. Try again; completed files are cached.".
Status run_loader_installer(const std::filesystem::path& java, const std::filesystem::path& installer,
                            const std::filesystem::path& folder,
                            std::chrono::milliseconds limit = kInstallerTimeLimit);

// True only for the main classes of the Forge and NeoForge launchers.
bool is_supported_main_class(std::string_view main_class);

// group:artifact:version[:classifier][@extension], optionally in square brackets, as the
// relative path of its file in a Maven layout. "Invalid loader artifact." and the texts of
// validate_runtime_path.
Result<std::string> maven_artifact_path(std::string_view coordinate);

// The final texts of a loader profile's `arguments.jvm` or `arguments.game` (nothing when it is
// not a list): entries for this platform, ${version_name}, ${library_directory} and
// ${classpath_separator} replaced. "Invalid loader argument.", "Unsupported loader argument.".
Result<std::vector<std::string>> substitute_loader_arguments(const json::Json& arguments,
                                                             const std::filesystem::path& libraries,
                                                             std::string_view minecraft_version);

using TextRecord = std::map<std::string, std::string>;

// The record when the bytes are one JSON object whose values are all texts; nothing otherwise.
std::optional<TextRecord> parse_optional_json(const std::optional<std::string>& bytes);

// The bytes of a small file, when it can be read.
std::optional<std::string> read_optional_file(const std::filesystem::path& path);

// Exactly 40 hexadecimal digits, either case.
bool is_sha1_hex(std::string_view text);

// The group and artifact of a Maven coordinate ("a.b:c:1.0" -> "a.b:c"); a text without ":" is
// its own key.
std::string library_key(std::string_view coordinate);

}  // namespace velmora
