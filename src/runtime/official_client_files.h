#pragma once
// The official client's documents and files in a version cache folder: the version document
// (minecraft.json), the asset index and the files the client's download batch holds.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/download_batch.h"
#include "net/http_client.h"
#include "runtime/runtime_downloads.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kVersionManifestPath = "/mc/game/version_manifest_v2.json";

// <cache>/minecraft.json when it reads and names the version; otherwise the document the official
// version manifest lists for it, checked against its SHA-1 and stored.
Result<json::Json> resolve_version_metadata(const std::filesystem::path& cache, std::string_view version,
                                            const net::HttpClient& client);

// What the version document adds to the class path and the download batch.
struct OfficialFiles {
  std::vector<std::filesystem::path> libraries;  // class path entries, in document order
  std::vector<net::BatchFile> natives;           // native archives to extract
  std::vector<net::BatchFile> batch;             // client jar, libraries, natives, logging file
  std::optional<std::string> loggingArgument;    // the JVM argument of the logging configuration
};

// "Missing Minecraft client.", "Missing Minecraft client hash.", "Missing Minecraft libraries.",
// "Invalid logging configuration name.", "Missing logging configuration URL.",
// "Missing logging configuration hash." and the library readers' texts.
Result<OfficialFiles> official_client_files(const json::Json& metadata, const std::filesystem::path& cache);

// The asset index, downloaded alone into <cache>/assets/indexes/<id>.json, and the objects it
// lists as batch files below <cache>/assets/objects. "Invalid asset index.", "Missing asset index.",
// "Missing asset index hash.", "Unable to read asset index.", "Invalid asset object list.",
// "Invalid asset hash." and the texts of the download.
struct AssetFiles {
  std::string index;
  std::vector<net::BatchFile> objects;
};
Result<AssetFiles> official_asset_files(const json::Json& metadata, const std::filesystem::path& cache,
                                        const net::HttpClient& client, const ProgressReport& report,
                                        std::string_view instance_id, std::uint8_t concurrency);

}  // namespace velmora
