/*
 * Describes how the three index structs map to JSON, one record object for each, built at its
 * first use and shared by all callers. The record for an installed entry refers to the one for
 * pack overrides, which describes the elements of its nested list.
 */
#include "content/installed.h"

namespace velmora {

// Returning a reference is sound because the function-local static lives until the program ends;
// C++ also makes its first construction safe between threads.
const json::Record<PackOverride>& pack_override_record() {
  static const json::Record<PackOverride> record("PackOverride", {
      json::field("path", &PackOverride::path),
      json::field("sha512", &PackOverride::sha512),
  });
  return record;
}

const json::Record<Installed>& installed_record() {
  // The strings are the keys in the saved file, so renaming one changes the format. The key
  // "protected" belongs to the member isProtected, since the word is reserved in C++. Fields
  // without a suffix call are the ones not declared optional.
  static const json::Record<Installed> record("Installed", {
      json::field("projectId", &Installed::projectId),
      json::field("title", &Installed::title),
      json::field("versionId", &Installed::versionId),
      json::field("versionNumber", &Installed::versionNumber),
      json::field("filename", &Installed::filename),
      json::field("enabled", &Installed::enabled),
      json::field("dependency", &Installed::dependency),
      json::field("sha512", &Installed::sha512),
      json::field("projectType", &Installed::projectType).optional(),
      json::field("iconUrl", &Installed::iconUrl).optional(),
      json::field("sourceId", &Installed::sourceId).optional(),
      json::field("protected", &Installed::isProtected).optional(),
      json::field("dependsOn", &Installed::dependsOn).optional(),
      json::field("overrides", &Installed::overrides, pack_override_record()).optional(),
      json::field("updateAvailable", &Installed::updateAvailable).omit_when_absent(),
  });
  return record;
}

const json::Record<RemovedDependency>& removed_dependency_record() {
  static const json::Record<RemovedDependency> record("RemovedDependency", {
      json::field("project_id", &RemovedDependency::project_id),
      json::field("source_id", &RemovedDependency::source_id),
      json::field("title", &RemovedDependency::title),
      json::field("version_id", &RemovedDependency::version_id),
      json::field("version_number", &RemovedDependency::version_number),
  });
  return record;
}

}  // namespace velmora
