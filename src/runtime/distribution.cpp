/*
 * Turns JSON text into typed records and keeps two embedded documents parsed for the life of the
 * process. Each record type has one description, built on first use, and the larger descriptions
 * nest the smaller ones, with read_map handling objects whose keys are data rather than field
 * names. The read_* functions hand a failure back to their caller, while the embedded documents go
 * through the same parsing but abort the process, since nothing can run without them.
 */
#include "runtime/distribution.h"

#include <cstdio>
#include <cstdlib>

#include "util/json_parse.h"
#include "util/json_record.h"
#include "util/json_tree.h"

namespace velmora {
namespace {

using json::Node;

// An object whose values are all read by `read_value`; a key given twice fails.
template <class V, class F>
Result<std::map<std::string, V>> read_map(const Node& node, F read_value) {
  if (!node.is_object()) return error_from_message(json::invalid_type(json::describe(node.value), "a map"));
  // A std::map sorts by key, so the document's own order of entries is not kept.
  std::map<std::string, V> out;
  for (size_t i = 0; i < node.items.size(); ++i) {
    // The first value that fails ends the read, and the entries gathered so far are dropped with
    // the local map.
    auto value = read_value(node.items[i]);
    if (!value) return value.error();
    // Keys and items run in parallel, so index i pairs them. emplace keeps an existing entry and
    // answers false, so keys "a", "b", "a" fail at i = 2 instead of one value silently winning.
    if (!out.emplace(node.keys[i], std::move(*value)).second) return error_from_message(json::duplicate_field(node.keys[i]));
  }
  return out;
}

// The static sits inside the function so that file_record(), defined in another source file, is
// built when first needed here, whatever the order of static initialisation between files.
const json::Record<Package>& package_record() {
  static const json::Record<Package> record("Package", {
      json::field("sha256", &Package::sha256),
      json::field("size", &Package::size),
      json::field("files", &Package::files, file_record()),
  });
  return record;
}

const json::Record<ClientCatalog>& client_catalog_record() {
  static const json::Record<ClientCatalog> record("Catalog", {
      json::field("versions", &ClientCatalog::versions, catalog_entry_record()),
  });
  return record;
}

const json::Record<Support>& support_record() {
  static const json::Record<Support> record("Support", {
      json::field("java", &Support::java),
      json::field("dependencies", &Support::dependencies, bundle_dependency_record()),
  });
  return record;
}

const json::Record<Runtime>& runtime_record() {
  static const json::Record<Runtime> record("Runtime", {
      json::field("version", &Runtime::version),
      json::field("clientVersion", &Runtime::clientVersion),
      json::field("mainClass", &Runtime::mainClass),
      json::field("assetIndex", &Runtime::assetIndex),
      json::field("java", &Runtime::java),
      json::field("classpath", &Runtime::classpath),
      json::field("sha256", &Runtime::sha256),
  });
  return record;
}

// A field whose value is read by a function of the node.
template <class T>
json::Field<T> custom_field(std::string key, std::function<Status(const Node&, T&)> read) {
  // read_key takes its copy before key is moved from, so these two assignments must keep their
  // order.
  json::Field<T> f;
  f.read_key = key;
  f.key = std::move(key);
  f.read = std::move(read);
  // Fields made here serve reading: write yields an empty JSON value whatever the member holds, so
  // a record written through them would lose that data.
  f.write = [](const T&) { return json::OrderedJson(); };
  f.absent = [](const T&) { return false; };
  return f;
}

template <class T>
json::Field<T> untyped_field(std::string key, json::Json T::*member) {
  // The member pointer is captured by value because the lambda outlives this call inside the
  // static record. Any JSON type is accepted, so a wrongly shaped value passes here and has to be
  // caught by whoever uses it later.
  return custom_field<T>(std::move(key), [member](const Node& node, T& record) -> Status {
    record.*member = json::json_from_node(node);
    return {};
  });
}

const json::Record<DistributionManifest>& manifest_record() {
  static const json::Record<DistributionManifest> record(
      "DistributionManifest",
      {
          json::field("schema", &DistributionManifest::schema),
          untyped_field("catalog", &DistributionManifest::catalog),
          untyped_field("fabric", &DistributionManifest::fabric),
          untyped_field("loaders", &DistributionManifest::loaders),
          custom_field<DistributionManifest>("groups",
                                             [](const Node& node, DistributionManifest& m) -> Status {
                                               auto groups = read_map<Package>(
                                                   node, [](const Node& n) { return package_record().read(n); });
                                               if (!groups) return groups.error();
                                               // Assigned only after every package has been read,
                                               // so a bad group leaves the member as it was.
                                               m.groups = std::move(*groups);
                                               return {};
                                             }),
      });
  return record;
}

// Reading nests three levels deep: each entry of "versions" goes through support_record(), which
// in turn reads its list through bundle_dependency_record().
const json::Record<Bundle>& bundle_record() {
  static const json::Record<Bundle> record(
      "Bundle", {
                    json::field("modFile", &Bundle::modFile),
                    json::field("sha256", &Bundle::sha256),
                    custom_field<Bundle>("versions",
                                         [](const Node& node, Bundle& b) -> Status {
                                           auto versions = read_map<Support>(
                                               node, [](const Node& n) { return support_record().read(n); });
                                           if (!versions) return versions.error();
                                           b.versions = std::move(*versions);
                                           return {};
                                         }),
                });
  return record;
}

// Being noreturn, it lets callers use the parsed value straight after their check without another
// branch.
[[noreturn]] void stop_process(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace

Result<DistributionManifest> read_distribution_manifest(std::string_view text) { return manifest_record().read_text(text); }
Result<ClientCatalog> read_client_catalog_text(std::string_view text) { return client_catalog_record().read_text(text); }
Result<Bundle> read_bundle_text(std::string_view text) { return bundle_record().read_text(text); }
Result<Runtime> read_runtime_text(std::string_view text) { return runtime_record().read_text(text); }

const DistributionManifest& embedded_manifest() {
  // The lambda runs once, even when several threads make the first call together; the others wait
  // for it. The returned reference stays valid until static objects are destroyed at exit.
  static const DistributionManifest manifest = [] {
    auto read = read_distribution_manifest(embedded_manifest_bytes());
    if (!read) stop_process("Embedded distribution manifest");
    return std::move(*read);
  }();
  return manifest;
}

// Read once: the list is built into the program and never changes.
const std::vector<std::string>& pinned_official_releases() {
  static const std::vector<std::string> releases = [] {
    auto value = json::parse_value(embedded_pinned_releases_bytes());
    if (!value) stop_process("Pinned official Minecraft releases");
    auto versions = value->find("versions");
    // The comparison with end() has to come before is_array(), which dereferences the iterator.
    if (!value->is_object() || versions == value->end() || !versions->is_array())
      stop_process("Pinned official Minecraft releases");
    std::vector<std::string> out;
    // Elements of other types are skipped without an error: ["1.20", 7, "1.21"] gives two
    // releases. An empty array gives an empty list and does not stop the process.
    for (const auto& v : *versions)
      if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
  }();
  return releases;
}

}  // namespace velmora
