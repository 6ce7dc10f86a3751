/*
 * Maps three small JSON objects onto structs, with descriptions built on first call and returned
 * by reference so that larger records can nest them.
 */
#include "runtime/distribution_records.h"

namespace velmora {

const json::Record<CatalogEntry>& catalog_entry_record() {
  static const json::Record<CatalogEntry> record("CatalogEntry", {
      json::field("version", &CatalogEntry::version),
      json::field("directory", &CatalogEntry::directory),
  });
  return record;
}

const json::Record<File>& file_record() {
  // Keys are spelled out apart from the members, so renaming a member leaves the document format
  // unchanged.
  static const json::Record<File> record("File", {
      json::field("path", &File::path),
      json::field("size", &File::size),
      json::field("sha256", &File::sha256),
  });
  return record;
}

const json::Record<BundleDependency>& bundle_dependency_record() {
  static const json::Record<BundleDependency> record("Dependency", {
      json::field("projectId", &BundleDependency::projectId),
      json::field("versionNumber", &BundleDependency::versionNumber),
  });
  return record;
}

}  // namespace velmora
