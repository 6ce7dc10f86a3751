#pragma once
// Fetching runtime files and loader metadata from the official Minecraft and loader servers:
// the host rule every URL must pass, the rule for relative paths read from remote metadata, the
// bounded metadata fetch, and the verified batch download of many files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch_progress.h"
#include "net/http_client.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// One file of a download batch.
struct RuntimeFile {
  std::filesystem::path path;         // absolute target path
  std::string url;                    // must pass is_allowed_runtime_url
  std::string sha1;                   // 40 hex digits, either case
  std::optional<std::uint64_t> size;  // declared size, when the metadata gives one
};

// A URL that passed the host rule: the URL to request (host in lower case) and its host.
struct RuntimeUrl {
  std::string url;
  std::string host;
};

inline constexpr std::uint64_t kRuntimeMetadataLimit = 8'388'608;      // 8 MiB
inline constexpr std::uint64_t kUnsizedRuntimeFileLimit = 268'435'456;  // 256 MiB
inline constexpr std::uint64_t kProgressStep = 524'288;                 // one event per 512 KiB per file

// HTTPS, port 443, exactly one of the allowed hosts, no user name or password.
// "Invalid runtime URL." / "Runtime downloads must use official Minecraft or loader HTTPS servers."
Result<RuntimeUrl> is_allowed_runtime_url(std::string_view url);

// A relative path from remote or stored metadata: 1 to 240 bytes of plain "/"-separated names.
// "Invalid runtime file path."
Result<std::filesystem::path> validate_runtime_path(std::string_view text);

// The staging file of a target: its file name followed by ".download". "Invalid runtime filename."
Result<std::filesystem::path> runtime_file_name(const std::filesystem::path& target);

// A path as text for command lines, logs and messages.
std::string display_path(const std::filesystem::path& path);

// SHA-1 of a whole file as 40 lowercase hex digits. "Missing runtime file." / "Unable to read runtime file."
Result<std::string> sha1_file_hex(const std::filesystem::path& path);

// One GET of a metadata document; the body undecoded, at most `limit` bytes.
Result<std::string> fetch_runtime_json(const net::HttpClient& client, std::string_view url, std::uint64_t limit);

// fetch_runtime_json with the 8 MiB limit, decoded as JSON. "Invalid runtime manifest."
Result<json::Json> fetch_runtime_manifest(const net::HttpClient& client, std::string_view url);

// Receives every "launch-progress" report of a batch; called from the batch's own thread.
using ProgressReport = std::function<void(const LaunchProgress&)>;

// Downloads and verifies the whole batch with at most `concurrency` files (0 -> 1, above 16 -> 16)
// checked or downloaded at once. Intact targets are reused without a request; new content is
// staged beside its target and renamed over it only once its size and SHA-1 match. The first
// failure stops the rest and is the answer; no staging file is left behind.
Status prepare_runtime_files(const std::vector<RuntimeFile>& files, const net::HttpClient& client,
                             const ProgressReport& report, std::string_view instance_id, std::uint8_t concurrency);

}  // namespace velmora
