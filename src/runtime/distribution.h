#pragma once
// The distribution manifest compiled into the launcher (what this release's runtimes are) and the
// pinned list of official releases it offers, with the strict readers of their records.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/distribution_records.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct Package {
  std::string sha256;
  std::uint64_t size = 0;
  std::vector<File> files;
};

struct DistributionManifest {
  std::uint8_t schema = 0;
  json::Json catalog;  // shaped as ClientCatalog, checked when catalog.json is read
  json::Json fabric;   // shaped as Bundle, checked when fabric-support.json is read
  json::Json loaders;  // the loader catalogue
  std::map<std::string, Package> groups;
};

struct ClientCatalog {
  std::vector<CatalogEntry> versions;
};

struct Support {
  std::string java;
  std::vector<BundleDependency> dependencies;
};

struct Bundle {
  std::string modFile;
  std::string sha256;
  std::map<std::string, Support> versions;
};

struct Runtime {
  std::string version;
  std::string clientVersion;
  std::string mainClass;
  std::string assetIndex;
  std::string java;
  std::vector<std::string> classpath;
  std::string sha256;
};

// The exact embedded bytes.
std::string_view embedded_manifest_bytes();
std::string_view embedded_pinned_releases_bytes();

// Parsed on first use, then shared; a manifest that does not read stops the process.
const DistributionManifest& embedded_manifest();
// The text elements of the pinned list's `versions`, in order.
const std::vector<std::string>& pinned_official_releases();

// Strict readers: a missing or repeated key or a value of the wrong type fails the document;
// unknown keys are skipped. The error texts are the reader's own (callers replace them).
Result<DistributionManifest> read_distribution_manifest(std::string_view text);
Result<ClientCatalog> read_client_catalog_text(std::string_view text);
Result<Bundle> read_bundle_text(std::string_view text);
Result<Runtime> read_runtime_text(std::string_view text);

}  // namespace velmora
