#pragma once
// Records of the client catalogue and the distribution packages: a catalogue's "versions", a
// package's "files" and a Fabric support entry's "dependencies".

#include <cstdint>
#include <string>

#include "util/json_record.h"

namespace velmora {

struct CatalogEntry {
  std::string version;
  std::string directory;

  bool operator==(const CatalogEntry&) const = default;
};

struct File {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;

  bool operator==(const File&) const = default;
};

struct BundleDependency {
  std::string projectId;
  std::string versionNumber;

  bool operator==(const BundleDependency&) const = default;
};

// Errors name "struct CatalogEntry", "struct File" and "struct Dependency".
const json::Record<CatalogEntry>& catalog_entry_record();
const json::Record<File>& file_record();
const json::Record<BundleDependency>& bundle_dependency_record();

}  // namespace velmora
