#pragma once
// Fetching runtime files and loader metadata from the official Minecraft and loader servers:
// the host rule every URL must pass, the rule for relative paths read from remote metadata, the
// bounded metadata fetch, and the runtime's use of the verified batch download.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch_progress.h"
#include "net/download_batch.h"
#include "net/http_client.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// A URL that passed the host rule: the URL to request (host in lower case) and its host.
struct RuntimeUrl {
  std::string url;
  std::string host;
};

inline constexpr std::uint64_t kRuntimeMetadataLimit = 8'388'608;  // 8 MiB

// HTTPS, port 443, exactly one of the allowed hosts, no user name or password.
// "Invalid runtime URL." / "Runtime downloads must use official Minecraft or loader HTTPS servers."
Result<RuntimeUrl> is_allowed_runtime_url(std::string_view url);

// A relative path from remote or stored metadata: 1 to 240 bytes of plain "/"-separated names.
// "Invalid runtime file path."
Result<std::filesystem::path> validate_runtime_path(std::string_view text);

// The staging file of a target: its file name followed by ".download". "Invalid runtime filename."
Result<std::filesystem::path> runtime_file_name(const std::filesystem::path& target);

// The SHA-1 of a whole file, as lowercase hex, read in blocks. "Missing runtime file." when it
// cannot be opened (a folder fails as unreadable), "Unable to read runtime file.".
Result<std::string> sha1_file_hex(const std::filesystem::path& path);

// A path as text for command lines, logs and messages.
std::string display_path(const std::filesystem::path& path);

// One GET of a metadata document; the body undecoded, at most `limit` bytes.
Result<std::string> fetch_runtime_json(const net::HttpClient& client, std::string_view url, std::uint64_t limit);

// fetch_runtime_json with the 8 MiB limit, decoded as JSON. "Invalid runtime manifest."
Result<json::Json> fetch_runtime_manifest(const net::HttpClient& client, std::string_view url);

// Receives every "launch-progress" report of a batch; called from the batch's own thread.
using ProgressReport = std::function<void(const LaunchProgress&)>;

// The batch download of runtime files (net::download_batch) under the runtime's host rule, its
// ".download" staging files and texts, reported as "downloading" launch progress of the instance.
Status prepare_runtime_files(const std::vector<net::BatchFile>& files, const net::HttpClient& client,
                             const ProgressReport& report, std::string_view instance_id, std::uint8_t concurrency);

}  // namespace velmora
