/*
 * Builds the table tying JSON keys to DiscoveredInstance members once, on the first call, and
 * returns that same object afterwards, so callers may keep the reference.
 */
#include "imports/discovered_instance.h"

namespace velmora {

const json::Record<DiscoveredInstance>& discovered_instance_record() {
  static const json::Record<DiscoveredInstance> record("DiscoveredInstance", {
      json::field("path", &DiscoveredInstance::path),
      json::field("name", &DiscoveredInstance::name),
      json::field("version", &DiscoveredInstance::version),
      json::field("runtime", &DiscoveredInstance::runtime),
      json::field("client", &DiscoveredInstance::client),
  });
  return record;
}

}  // namespace velmora
