/*
 * Maps datapack records to and from JSON through one field table, built on first use and then
 * shared.
 */
#include "content/world_pack.h"

namespace velmora {

const json::Record<WorldPack>& world_pack_record() {
  static const json::Record<WorldPack> record("WorldPack", {
      json::field("project", &WorldPack::project),
      json::field("filename", &WorldPack::filename),
      json::field("sha512", &WorldPack::sha512),
  });
  return record;
}

}  // namespace velmora
