/*
 * Turns JSON into the Modrinth records through tables of fields built with json::Record and
 * json::field. Each single reader hands its value to the table of its type, while the list readers
 * first convert it to a node tree. The tables nest: a version reads its files and dependencies
 * through the tables of those types, so a rule changed there also changes how versions are read.
 * sort_newest_first works on finished versions alone.
 */
#include "modrinth/records.h"

#include <algorithm>

#include "util/json_record.h"
#include "util/json_tree.h"

namespace velmora {
namespace {

// `hashes`: an object whose values are all texts.
json::Field<RemoteFile> hashes_field() {
  // The keys of this object are not fixed, so the field is assembled by hand: every key becomes a
  // map key, and its value must read as a text.
  json::Field<RemoteFile> f;
  f.key = f.read_key = "hashes";
  f.read = [](const json::Node& node, RemoteFile& file) -> Status {
    if (!node.is_object()) return error_from_message(json::invalid_type(json::describe(node.value), "a map"));
    // Filled aside and moved in at the end, so a digest that fails leaves file.hashes as it was.
    // Keys and items run in parallel by index; a repeated key would keep its last value.
    std::map<std::string, std::string> hashes;
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      std::string digest;
      if (auto status = json::read_member(node.items[i], digest); !status) return status;
      hashes[node.keys[i]] = std::move(digest);
    }
    file.hashes = std::move(hashes);
    return {};
  };
  f.write = [](const RemoteFile& file) {
    json::OrderedJson object = json::OrderedJson::object();
    // The map is ordered, so digests are written sorted by name, whatever order they arrived in.
    for (const auto& [name, digest] : file.hashes) object[name] = digest;
    return object;
  };
  f.absent = [](const RemoteFile&) { return false; };
  return f;
}

const json::Record<Project>& project_record() {
  // A local static is built once, on first use, even when several threads arrive together. The
  // order of the fields matters too, as it is the order of the values in the array form.
  static const json::Record<Project> record("Project", {
      json::field("id", &Project::id),
      json::field("title", &Project::title),
      json::field("project_type", &Project::project_type),
      json::field("icon_url", &Project::icon_url),
  });
  return record;
}

const json::Record<RemoteFile>& remote_file_record() {
  static const json::Record<RemoteFile> record("RemoteFile", {
      json::field("url", &RemoteFile::url),
      json::field("filename", &RemoteFile::filename),
      json::field("size", &RemoteFile::size),
      json::field("primary", &RemoteFile::primary),
      hashes_field(),
  });
  return record;
}

const json::Record<Dependency>& dependency_record() {
  // In the array form all three values must be there; the ids may be null.
  static const json::Record<Dependency> record("Dependency", {
      json::field("version_id", &Dependency::version_id),
      json::field("project_id", &Dependency::project_id),
      json::field("dependency_type", &Dependency::dependency_type),
  });
  return record;
}

const json::Record<Version>& version_record() {
  // Building this table calls remote_file_record and dependency_record, so both exist before it
  // refers to them.
  static const json::Record<Version> record("Version", {
      json::field("id", &Version::id),
      json::field("project_id", &Version::project_id),
      json::field("name", &Version::name),
      json::field("version_number", &Version::version_number),
      json::field("date_published", &Version::date_published),
      json::field("game_versions", &Version::game_versions),
      json::field("loaders", &Version::loaders),
      json::field("files", &Version::files, remote_file_record()),
      json::field("dependencies", &Version::dependencies, dependency_record()).optional(),
  });
  return record;
}

}  // namespace

Result<Project> read_project(const json::Json& value) { return project_record().read(value); }
Result<Version> read_version(const json::Json& value) { return version_record().read(value); }
Result<RemoteFile> read_remote_file(const json::Json& value) { return remote_file_record().read(value); }
Result<Dependency> read_dependency(const json::Json& value) { return dependency_record().read(value); }
Result<Category> read_category(const json::Json& value) { return category_record().read(value); }

Result<std::vector<Project>> read_project_list(const json::Json& value) {
  return project_record().read_list(json::node_from_json(value));
}
Result<std::vector<Version>> read_version_list(const json::Json& value) {
  return version_record().read_list(json::node_from_json(value));
}
Result<std::vector<Category>> read_category_list(const json::Json& value) {
  return category_record().read_list(json::node_from_json(value));
}

void sort_newest_first(std::vector<Version>& versions) {
  // Text order equals time order while the timestamps share one format and zone: within a year,
  // month 05 compares greater than month 04 and comes first. The comparison must stay strict,
  // since >= would break the ordering std::stable_sort requires.
  std::stable_sort(versions.begin(), versions.end(),
                   [](const Version& a, const Version& b) { return a.date_published > b.date_published; });
}

}  // namespace velmora
