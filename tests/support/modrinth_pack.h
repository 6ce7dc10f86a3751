#pragma once
// Modrinth modpack archives (.mrpack) made at test time: a ZIP whose root holds
// modrinth.index.json, followed by its configuration members (overrides/..., client-overrides/...).

#include <string>
#include <vector>

#include "support/velmora_packages.h"
#include "util/json_values.h"

namespace velmora::test {

// One element of the index's "files": `path` inside the instance (e.g. "mods/x.jar") with the real
// SHA-1, SHA-512 and size of `body`, required on both sides, downloadable from Modrinth's CDN.
json::Json modrinth_pack_file(const std::string& path, const std::string& body);

// The archive: an index (formatVersion 1, game "minecraft", `name`) listing `files` and naming
// `dependencies` (e.g. {"minecraft": "1.21.11", "fabric-loader": "0.16.10"}), then `members` in order.
std::string modrinth_pack(const json::Json& files, const json::Json& dependencies,
                          const std::vector<ZipFile>& members = {}, const std::string& name = "Pack");

}  // namespace velmora::test
