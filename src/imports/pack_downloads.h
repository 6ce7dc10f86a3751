#pragma once
// Fetching the files a Modrinth pack index lists into the import's staging folder: one file at a
// time from Modrinth's download host, each measured against its declared size while it arrives
// and checked against its SHA-512 before anything is written.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/profile.h"
#include "imports/file_rules.h"
#include "net/http_client.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kPackDownloadEntryLimit = 4096;
inline constexpr std::uint64_t kPackDownloadFileLimit = 268435456;      // 256 MiB
inline constexpr std::uint64_t kPackDownloadTotalLimit = 4294967296ULL;  // 4 GiB
// A download fails only once no byte has arrived for this long; a large file on a slow line
// still arrives.
inline constexpr std::chrono::seconds kPackDownloadStallLimit{30};

// What the downloads add to the import's tally.
struct PackDownloadTally {
  std::uint64_t copied = 0;
  std::vector<std::string> skipped;
};

struct PackDownloadControl {
  std::stop_token stop;  // a stop request ends the download in progress and the step
  std::chrono::seconds stall_limit = kPackDownloadStallLimit;
};

// The settings of the client the downloads use: no redirects followed, no user agent, no limit
// on the whole transfer but the stall limit.
net::ClientOptions pack_download_client_options(std::chrono::seconds stall_limit);

// Downloads every entry of the index's `files` that the options choose (and whose client side is
// not "unsupported") into `staging`, checking paths, the declared sizes (256 MiB per file, 4 GiB
// for the chosen files together) before any byte is fetched, then each body's size and SHA-512.
// Mods that do not fit the profile and left-out entries become notes. The first failure ends it.
Status download_pack_files(const json::Json& manifest, const std::filesystem::path& staging, const Profile& profile,
                           const Options& options, PackDownloadTally& tally, const PackDownloadControl& control = {});

}  // namespace velmora
