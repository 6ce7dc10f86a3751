#pragma once
// One datapack of a world's datapack index file.

#include <string>

#include "util/json_record.h"

namespace velmora {

struct WorldPack {
  std::string project;
  std::string filename;
  std::string sha512;

  bool operator==(const WorldPack&) const = default;
};

// Keys "project", "filename", "sha512"; errors name "struct WorldPack".
const json::Record<WorldPack>& world_pack_record();

}  // namespace velmora
