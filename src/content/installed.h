#pragma once
// The per-instance installed-content index records (velmora-content.json).

#include <optional>
#include <string>
#include <vector>

#include "util/json_record.h"

namespace velmora {

// A file a modpack placed outside the content folders.
struct PackOverride {
  std::string path;
  std::string sha512;

  bool operator==(const PackOverride&) const = default;
};

// One installed project of an instance.
struct Installed {
  std::string projectId;
  std::string title;
  std::string versionId;
  std::string versionNumber;
  std::string filename;
  bool enabled = false;
  bool dependency = false;
  std::string sha512;
  std::string projectType = "resourcepack";  // the value an index entry without the key takes
  std::string iconUrl;
  std::string sourceId;
  bool isProtected = false;  // key "protected"
  std::vector<std::string> dependsOn;
  std::vector<PackOverride> overrides;
  std::optional<std::string> updateAvailable;  // the key is left out when absent

  bool operator==(const Installed&) const = default;
};

// A dependency that was removed together with the project that needed it (snake_case keys).
struct RemovedDependency {
  std::string project_id;
  std::string source_id;
  std::string title;
  std::string version_id;
  std::string version_number;

  bool operator==(const RemovedDependency&) const = default;
};

// Errors name "struct PackOverride", "struct Installed", "struct RemovedDependency".
const json::Record<PackOverride>& pack_override_record();
const json::Record<Installed>& installed_record();
const json::Record<RemovedDependency>& removed_dependency_record();

}  // namespace velmora
