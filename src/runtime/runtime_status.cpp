/*
 * Works out, for each Minecraft version in the client catalogue, which runtime kinds can be
 * offered and, where one cannot, the reason to show. CacheFiles reads the catalogues once,
 * loader_options turns them into one option per kind for a version, and runtime_status_list
 * gathers those rows for all versions. check_runtime_offered judges a single profile by the same
 * rows, so a listing and a launch check follow the same rules. The records turn the results into
 * JSON.
 */
#include "runtime/runtime_status.h"

#include <algorithm>

#include "runtime/loader_catalog.h"
#include "util/json_record.h"

namespace velmora {
namespace {

// The order is relied on: runtime_status_list takes option 0 as native and option 1 as fabric. A
// new kind belongs after those two.
constexpr std::string_view kKinds[] = {"native", "fabric", "fabric-standalone", "forge", "neoforge", "vanilla"};

// What every version's options are judged against, read once per listing.
struct CacheFiles {
  // A failed read does not stop construction: the client catalogue and the Fabric bundle are kept
  // as Results, and their errors are dealt with where a version needs them.
  explicit CacheFiles(const std::filesystem::path& runtimes)
      : runtimes(runtimes),
        loaders(read_loader_catalog(runtimes)),
        clients(read_client_catalog(runtimes)),
        fabric(read_fabric_bundle(runtimes)) {}

  // The loader guard's check, made the first time a version needs it.
  const std::optional<std::string>& guard_error() {
    // The flag is separate because an empty message means the guard was found, which could not be
    // told from "not checked yet".
    if (!guard_checked) {
      guard_checked = true;
      if (auto guard = validate_runtime_folder(runtimes, "loader-instance-guard.jar"); !guard)
        guard_message = guard.error().message;
    }
    return guard_message;
  }

  // Borrowed, not copied: the path given to the constructor must outlive this object.
  const std::filesystem::path& runtimes;
  LoaderCatalog loaders;
  Result<ClientCatalog> clients;
  Result<Bundle> fabric;
  bool guard_checked = false;
  std::optional<std::string> guard_message;
};

// The "native" and "fabric" rules: offered by the distribution, or present in the cache.
Status native_ready(CacheFiles& files, std::string_view version) {
  // The embedded distribution is asked first, so a kind it provides is ready even before its files
  // are in the cache. Otherwise the cache check supplies the reason.
  if (distribution_offers_runtime(files.runtimes, version, "native")) return {};
  auto build = native_client_runtime(files.runtimes, version, files.clients);
  if (!build) return build.error();
  return {};
}

Status fabric_ready(CacheFiles& files, std::string_view version) {
  if (distribution_offers_runtime(files.runtimes, version, "fabric")) return {};
  return check_fabric_support(files.runtimes, version, files.fabric);
}

LoaderAvailability from_status(std::string_view kind, const Status& status) {
  // The error is read only when the status has one. The loader version stays empty here and is
  // filled in by loader_options.
  return LoaderAvailability{std::string(kind), status.ok(), status.ok() ? "" : status.error().message, std::nullopt};
}

}  // namespace

// Shared: version_availability_to_json uses this record for each element of `runtimes`, so a field
// added here shows up in both.
const json::Record<LoaderAvailability>& loader_availability_record() {
  static const json::Record<LoaderAvailability> record("LoaderAvailability", {
      json::field("runtime", &LoaderAvailability::runtime),
      json::field("ready", &LoaderAvailability::ready),
      json::field("reason", &LoaderAvailability::reason),
      json::field("loaderVersion", &LoaderAvailability::loaderVersion),
  });
  return record;
}

json::OrderedJson version_availability_to_json(const VersionAvailability& v) {
  static const json::Record<VersionAvailability> record("VersionAvailability", {
      json::field("version", &VersionAvailability::version),
      json::field("ready", &VersionAvailability::ready),
      json::field("reason", &VersionAvailability::reason),
      json::field("fabricReady", &VersionAvailability::fabricReady),
      json::field("fabricReason", &VersionAvailability::fabricReason),
      json::field("runtimes", &VersionAvailability::runtimes, loader_availability_record()),
  });
  return record.write(v);
}

namespace {

std::vector<LoaderAvailability> loader_options(CacheFiles& files, std::string_view version) {
  const auto& catalog = files.loaders;
  const bool vanilla_offered = distribution_offers_runtime(files.runtimes, version, "vanilla");
  std::optional<std::string> catalogue_error;
  const auto& clients = files.clients;
  // A catalogue that could not be read gets the same text as a version that is not listed.
  if (!clients || std::none_of(clients->versions.begin(), clients->versions.end(),
                               [&](const CatalogEntry& e) { return e.version == version; }))
    catalogue_error = "Minecraft version is not in the catalog.";
  std::optional<std::string> guard_error;
  // The guard jar is looked up only when the distribution does not offer vanilla for this version;
  // the outcome then applies to all four loader kinds.
  if (!vanilla_offered) guard_error = files.guard_error();

  std::vector<LoaderAvailability> out;
  const auto entry = catalog.find(std::string(version));
  for (std::string_view kind : kKinds) {
    std::optional<std::string> loader;
    if (entry != catalog.end()) {
      if (auto value = entry->second.find(std::string(kind)); value != entry->second.end()) {
        // Standalone Fabric is recorded as the word "stable" instead of a version number. An entry
        // that does not fit is dropped, and the kind then counts as not published.
        const bool fits = kind == "fabric-standalone" ? value->second == "stable"
                                                      : loader_version_matches(kind, version, value->second);
        if (fits) loader = value->second;
      }
    }
    LoaderAvailability option;
    if (kind == "native") {
      option = from_status(kind, native_ready(files, version));
    } else if (kind == "fabric") {
      option = from_status(kind, fabric_ready(files, version));
    } else if (catalogue_error) {
      option = {std::string(kind), false, *catalogue_error, std::nullopt};
    } else if (guard_error) {
      option = {std::string(kind), false, *guard_error, std::nullopt};
    } else if (kind == "vanilla" || loader) {
      option = {std::string(kind), true, "", std::nullopt};
    } else {
      option = {std::string(kind), false,
                runtime_display_name(kind) + " is not published for Minecraft " + std::string(version) + ".", std::nullopt};
    }
    // Set after the branches for every kind, so an option that is not ready can still carry the
    // loader version found for it.
    option.loaderVersion = loader;
    out.push_back(std::move(option));
  }
  return out;
}

}  // namespace

std::vector<LoaderAvailability> loader_options(const std::filesystem::path& runtimes, std::string_view version) {
  CacheFiles files(runtimes);
  return loader_options(files, version);
}

std::vector<VersionAvailability> runtime_status_list(const std::filesystem::path& runtimes) {
  CacheFiles files(runtimes);
  const auto& catalog = files.clients;
  // An unreadable client catalogue gives an empty list, not an error.
  if (!catalog) return {};
  std::vector<VersionAvailability> out;
  for (const auto& entry : catalog->versions) {
    VersionAvailability v;
    v.version = entry.version;
    auto runtimes_of = loader_options(files, entry.version);
    // The first two options are copied into the version's own fields; this has to happen before
    // the vector is moved away below.
    v.ready = runtimes_of[0].ready;
    v.reason = runtimes_of[0].reason;
    v.fabricReady = runtimes_of[1].ready;
    v.fabricReason = runtimes_of[1].reason;
    v.runtimes = std::move(runtimes_of);
    out.push_back(std::move(v));
  }
  return out;
}

std::string runtime_display_name(std::string_view runtime) {
  if (runtime == "native") return "Velmora Client";
  if (runtime == "fabric") return "Fabric + Velmora Mod";
  if (runtime == "fabric-standalone") return "Fabric";
  if (runtime == "forge") return "Forge";
  if (runtime == "neoforge") return "NeoForge";
  if (runtime == "vanilla") return "Vanilla";
  // Any other name gets this neutral text, so messages built from it still read as sentences.
  return "Minecraft";
}

Status check_runtime_offered(const std::filesystem::path& runtimes, const Profile& profile) {
  // Reads the catalogues anew on each call, so a refresh made in between counts. The option's own
  // reason is not passed on: the answer reads, for example, "Forge is unavailable for Minecraft
  // 1.20.1. Refresh the runtime list."
  for (const auto& option : loader_options(runtimes, profile.version))
    if (option.runtime == profile.runtime && option.ready) return {};
  return error_from_message(runtime_display_name(profile.runtime) + " is unavailable for Minecraft " + profile.version +
                            ". Refresh the runtime list.");
}

}  // namespace velmora
