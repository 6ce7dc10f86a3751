#pragma once
// What the Fabric kinds add to the official client: the launcher's mod from the release's Fabric
// bundle ("fabric" only), the Fabric loader profile kept as fabric.json in the version cache, and
// the loader's libraries with their verified SHA-1 digests.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/launch_content.h"
#include "net/download_batch.h"
#include "net/http_client.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kFabricMainClass = "net.fabricmc.loader.impl.launch.knot.KnotClient";

// The launcher's mod as the release's bundle describes it, verified against its SHA-256.
struct FabricMod {
  std::string bytes;
  std::vector<RequiredProject> required;
};

// "Bundled Velmora Mod is unavailable.", "Bundled Velmora Mod failed verification." and the
// texts of the bundle lookups.
Result<FabricMod> read_fabric_mod(const std::filesystem::path& release, std::string_view version);

// The oldest loader accepted for a Minecraft version: 0.19.5 for "26.x", else 0.14.0.
std::string fabric_loader_minimum(std::string_view version);

// The first entry of the meta service's loader list that is stable, a semantic version and not
// below the minimum. "A compatible stable Fabric loader is unavailable."
Result<std::string> select_fabric_loader(const json::Json& loaders, std::string_view version);

// The version cache's fabric.json, or the profile of the chosen loader fetched from the meta
// service and stored once it names the Fabric main class and the Minecraft version.
// "Unable to read Fabric manifest.", "Invalid Fabric manifest.", "Unsupported Fabric launcher profile."
Result<json::Json> load_fabric_profile(const std::filesystem::path& cache, std::string_view version,
                                       const net::HttpClient& client);

// The profile's libraries below <cache>/libraries, in profile order, each with the SHA-1 the
// profile gives, the one recorded in velmoraVerifiedHashes, or its ".sha1" from the maven
// (recorded then). The profile is stored again afterwards.
Result<std::vector<net::BatchFile>> fabric_libraries(json::Json& profile, const std::filesystem::path& cache,
                                                     const net::HttpClient& client);

}  // namespace velmora
