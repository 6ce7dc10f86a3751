#pragma once
// An instance of another launcher found on this computer, as answered by `discover_imports`.

#include <optional>
#include <string>

#include "util/json_record.h"

namespace velmora {

struct DiscoveredInstance {
  std::string path;
  std::string name;
  std::optional<std::string> version;  // written as null when unknown
  std::optional<std::string> runtime;  // written as null when unknown
  std::string client;

  bool operator==(const DiscoveredInstance&) const = default;
};

// Keys "path", "name", "version", "runtime", "client"; errors name "struct DiscoveredInstance".
const json::Record<DiscoveredInstance>& discovered_instance_record();

}  // namespace velmora
