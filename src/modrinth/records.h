#pragma once
// The Modrinth API records as the launcher reads them, under the service's own keys: a project,
// one release of it, a release's files and its dependencies. Every reader takes an object (other
// keys are skipped) or the array form (the values in declaration order) and is strict about
// JSON types; any failure fails the whole record or list. Failures carry the decoder's wording
// for logs only: callers answer with texts of their own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modrinth/category.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct Project {
  std::string id;
  std::string title;
  std::string project_type;
  std::optional<std::string> icon_url;  // absent or null: no icon

  bool operator==(const Project&) const = default;
};

struct RemoteFile {
  std::string url;
  std::string filename;
  std::uint64_t size = 0;
  bool primary = false;
  std::map<std::string, std::string> hashes;  // digest name -> hexadecimal digest as sent

  bool operator==(const RemoteFile&) const = default;
};

struct Dependency {
  std::optional<std::string> version_id;
  std::optional<std::string> project_id;
  std::string dependency_type;

  bool operator==(const Dependency&) const = default;
};

struct Version {
  std::string id;
  std::string project_id;
  std::string name;
  std::string version_number;
  std::string date_published;  // as sent
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::vector<RemoteFile> files;
  std::vector<Dependency> dependencies;  // empty when the key is absent

  bool operator==(const Version&) const = default;
};

Result<Project> read_project(const json::Json& value);
Result<Version> read_version(const json::Json& value);
Result<RemoteFile> read_remote_file(const json::Json& value);
Result<Dependency> read_dependency(const json::Json& value);
Result<Category> read_category(const json::Json& value);

Result<std::vector<Project>> read_project_list(const json::Json& value);
Result<std::vector<Version>> read_version_list(const json::Json& value);
Result<std::vector<Category>> read_category_list(const json::Json& value);

// Sorts releases newest first by `date_published`, compared byte by byte; equal texts keep
// their order.
void sort_newest_first(std::vector<Version>& versions);

}  // namespace velmora
