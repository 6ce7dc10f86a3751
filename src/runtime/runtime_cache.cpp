/*
 * Seeds the folder of this launcher release from the embedded manifest and answers what can be run
 * from it. init_runtime_cache has to succeed before runtimes_dir answers the release folder; until
 * then callers get the fallback. The lookups take the folder as a parameter and read its files
 * afresh, while their overloads with a Result reuse one read for many versions and pass its error
 * on. distribution_offers_runtime differs from them in judging the embedded manifest instead of
 * the files on disk.
 */
#include "runtime/runtime_cache.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/names.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Null until a successful init. Readers load it without a lock; the two places that store it hold
// g_init_mutex, which makes init's test and store one step.
std::atomic<const fs::path*> g_release_folder{nullptr};
std::mutex g_init_mutex;

// Only the last component is compared, so a path ending in a slash, whose filename is empty, does
// not count as a release folder.
bool is_release_folder(const fs::path& cache) { return cache.filename() == distribution_release_id(); }

}  // namespace

// Hashed once per process. Any changed byte in the manifest gives another folder name, so releases
// with different manifests do not share catalogue files.
std::string distribution_release_id() {
  static const std::string id = "release-" + sha256_hex(embedded_manifest_bytes()).substr(0, 16);
  return id;
}

Status init_runtime_cache(const fs::path& data_folder) {
  const auto& manifest = embedded_manifest();
  if (manifest.schema != 1) return error_from_message("Unsupported runtime distribution.");
  const fs::path release = data_folder / "runtimes" / distribution_release_id();
  // The folder has to exist before the next step, because the lock file lives inside it.
  if (auto made = platform::create_directories(release); !made)
    return error_from_message("Unable to create runtime cache: " + made.error().message);

  // Held until the function returns, so comparing and writing the files is one step for other
  // launcher processes.
  auto catalogue_lock = lock_catalogue_files(release);
  if (!catalogue_lock) return catalogue_lock.error();
  const std::pair<const char*, const json::Json*> files[] = {
      {"catalog.json", &manifest.catalog},
      {"fabric-support.json", &manifest.fabric},
      {"loader-catalog.json", &manifest.loaders},
  };
  for (const auto& [name, value] : files) {
    const fs::path target = release / name;
    auto existing = read_whole_file(target);
    // This file may hold newer data from refresh_runtime_availability, so a usable one is not
    // overwritten. A missing or unparsable file, or one holding an array, falls through and is
    // seeded again.
    if (std::string_view(name) == "loader-catalog.json" && existing) {
      auto parsed = json::parse_value(*existing);
      if (parsed && parsed->is_object()) continue;
    }
    const std::string bytes = json::to_compact(*value);
    if (existing && *existing == bytes) continue;
    // A failure here leaves the files before it written; the next attempt finds their bytes equal
    // and goes on from there.
    if (auto written = write_file_atomically(target, bytes); !written) return written;
  }

  // The first successful call fixes the release folder for the life of the process; a later one
  // has re-checked the files above and leaves the folder as it is.
  std::lock_guard lock(g_init_mutex);
  if (g_release_folder.load()) return error_from_message("Runtime cache is already initialized.");
  static std::deque<fs::path> folders;  // earlier folders stay valid for readers holding one
  // A deque does not move its elements on push_back, so pointers already loaded by readers stay
  // valid; a vector could reallocate under them.
  folders.push_back(release);
  g_release_folder.store(&folders.back());
  return {};
}

void reset_runtime_cache_for_tests() {
  std::lock_guard lock(g_init_mutex);
  // Only the pointer is cleared: the files on disk and the stored paths remain.
  g_release_folder.store(nullptr);
}

Result<platform::FileLock> lock_catalogue_files(const fs::path& release) {
  auto lock = platform::lock_file(release / ".catalog.lock");
  // Every failure to lock gets this one text. On success the caller must keep the returned lock
  // for as long as it writes.
  if (!lock) return error_from_message("Runtime cache is busy.");
  return lock;
}

fs::path runtimes_dir() {
  if (const fs::path* release = g_release_folder.load()) return *release;
  const auto exe = platform::launcher_executable_path();
  // Without a known executable path the fallback is relative to the working directory.
  if (!exe || !exe->has_parent_path()) return fs::path(".") / "runtimes";
  return exe->parent_path() / "runtimes";
}

// Works in two passes: the text is checked first, then the file system resolves links and the
// result is compared with the base. The path must exist, so callers also use this as an existence
// test.
Result<fs::path> validate_runtime_folder(const fs::path& base, std::string_view relative) {
  auto invalid = [] { return error_from_message("Invalid runtime path."); };
  if (relative.empty()) return invalid();
  // Backslashes and drive prefixes count as they would on Windows: never a plain name.
  std::string text(relative);
  // Elsewhere than on Windows "..\x" would be a single odd name; after the replacement it splits
  // into ".." and "x" and is refused.
  std::replace(text.begin(), text.end(), '\\', '/');
  const fs::path rel(text);
  if (rel.has_root_path()) return invalid();
  bool first = true;
  for (const auto& part : rel) {
    const std::string name = part.string();
    // "./a" is refused, while in "a/./b" the dot is harmless and canonical removes it. The colon
    // test catches "C:/x".
    if (name == ".." || (first && name == ".") || name.find(':') != std::string::npos) return invalid();
    first = false;
  }
  std::error_code ec;
  const fs::path target = fs::canonical(base / rel, ec);
  if (ec) return error_from_message("Missing runtime file: " + std::string(relative));
  const fs::path root = fs::canonical(base, ec);
  if (ec) return error_from_message("Runtime folder is missing.");
  // Compares whole components: for base /data/rel the target /data/release/x stops at "rel"
  // against "release" and is refused, where a text prefix would match. A link inside the base that
  // points outside is caught too, since canonical has followed it.
  auto [root_end, target_it] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (root_end != root.end()) return error_from_message("Runtime path leaves its folder.");
  return target;
}

Result<ClientCatalog> read_client_catalog(const fs::path& cache) {
  auto text = read_whole_file(cache / "catalog.json");
  if (!text) return error_from_message("Client catalog is missing.");
  auto catalog = read_client_catalog_text(*text);
  if (!catalog) return error_from_message("Invalid client catalog.");
  // Looks at the growing list, so a version pinned twice is still appended once.
  auto listed = [&](const std::string& version) {
    return std::any_of(catalog->versions.begin(), catalog->versions.end(),
                       [&](const CatalogEntry& e) { return e.version == version; });
  };
  for (const auto& version : pinned_official_releases())
    if (!listed(version)) catalog->versions.push_back(CatalogEntry{version, "vanilla-" + version});
  // Runs after the pinned releases are appended, so they are checked as well. One bad or repeated
  // entry fails the whole catalogue.
  for (size_t i = 0; i < catalog->versions.size(); ++i) {
    const auto& entry = catalog->versions[i];
    bool repeated = false;
    for (size_t j = 0; j < i; ++j) repeated = repeated || catalog->versions[j].version == entry.version;
    if (!is_safe_name(entry.version) || !is_safe_name(entry.directory) || repeated)
      return error_from_message("Invalid client catalog entry.");
  }
  return catalog;
}

Result<std::pair<fs::path, Runtime>> native_client_runtime(const fs::path& cache, std::string_view version) {
  return native_client_runtime(cache, version, read_client_catalog(cache));
}

Result<std::pair<fs::path, Runtime>> native_client_runtime(const fs::path& cache, std::string_view version,
                                                           const Result<ClientCatalog>& catalog) {
  if (!catalog) return catalog.error();
  auto entry = std::find_if(catalog->versions.begin(), catalog->versions.end(),
                            [&](const CatalogEntry& e) { return e.version == version; });
  if (entry == catalog->versions.end()) return error_from_message("No native build is available for this version.");
  // A listed version whose folder is not on disk, such as a pinned release's "vanilla-" folder,
  // ends here.
  auto folder = validate_runtime_folder(cache, entry->directory);
  if (!folder) return error_from_message("Native client build not available yet.");
  auto text = read_whole_file(*folder / "runtime.json");
  if (!text) return error_from_message("Native client manifest is missing.");
  auto runtime = read_runtime_text(*text);
  if (!runtime) return error_from_message("Invalid native client manifest.");
  // The version test refuses a runtime.json that belongs to another build. assetIndex must be a
  // plain name because it is put into a path below.
  if (runtime->version != version || runtime->clientVersion.empty() ||
      runtime->mainClass != "eu.velmora.launcher.InstanceGuard" || !is_safe_name(runtime->assetIndex) ||
      runtime->sha256.size() != 64 || runtime->classpath.empty())
    return error_from_message("Invalid native client manifest.");
  // From here on paths are resolved only to prove that they exist inside the build folder; the
  // returned Runtime keeps its relative texts.
  if (auto java = validate_runtime_folder(*folder, runtime->java); !java) return java.error();
  for (const auto& entry_path : runtime->classpath)
    if (auto resolved = validate_runtime_folder(*folder, entry_path); !resolved) return resolved.error();
  if (auto index = validate_runtime_folder(*folder, "assets/indexes/" + runtime->assetIndex + ".json"); !index)
    return index.error();
  return std::make_pair(*folder, std::move(*runtime));
}

Result<Bundle> read_fabric_bundle(const fs::path& cache) {
  auto text = read_whole_file(cache / "fabric-support.json");
  if (!text) return error_from_message("The Fabric/Velmora bundle is not included with this launcher.");
  // Exactly 262,144 bytes still pass; the test stands before the parser so that larger text is
  // never parsed.
  if (text->size() > 262'144) return error_from_message("Invalid Fabric bundle.");
  auto bundle = read_bundle_text(*text);
  if (!bundle) return error_from_message("Invalid Fabric bundle.");
  if (!is_hex_text(bundle->sha256, 64)) return error_from_message("Invalid bundled mod hash.");
  if (auto mod = validate_runtime_folder(cache, bundle->modFile); !mod) return mod.error();
  return bundle;
}

Status check_fabric_support(const fs::path& cache, std::string_view version) {
  return check_fabric_support(cache, version, read_fabric_bundle(cache));
}

Status check_fabric_support(const fs::path& cache, std::string_view version, const Result<Bundle>& bundle) {
  if (!bundle) return bundle.error();
  auto support = bundle->versions.find(std::string(version));
  if (support == bundle->versions.end())
    return error_from_message("Velmora Mod is not available for this Minecraft version.");
  if (auto java = validate_runtime_folder(cache, support->second.java); !java) return java.error();
  // The guard jar sits in the 1.21.11 build's folder whatever version is asked for, so Fabric on
  // other versions needs that folder too.
  if (auto guard = validate_runtime_folder(cache, "native-1.21.11/instance-guard.jar"); !guard) return guard.error();
  if (support->second.dependencies.empty()) return error_from_message("Fabric bundle has no required dependency list.");
  return {};
}

bool distribution_offers_runtime(const fs::path& cache, std::string_view version, std::string_view kind) {
  // For a fallback folder the answer is false, and callers go on to check the files themselves.
  if (!is_release_folder(cache)) return false;
  const auto& manifest = embedded_manifest();
  bool listed = false;
  // Each shape is tested before it is read, so an oddly shaped catalogue leaves the version
  // unlisted instead of raising an error.
  if (manifest.catalog.is_object()) {
    auto versions = manifest.catalog.find("versions");
    if (versions != manifest.catalog.end() && versions->is_array())
      for (const auto& e : *versions)
        if (e.is_object() && e.contains("version") && e["version"].is_string() && e["version"].get<std::string>() == version)
          listed = true;
  }
  const bool loader_kind = kind == "forge" || kind == "vanilla" || kind == "neoforge" || kind == "fabric-standalone";
  // Pinned releases count for the loader kinds only: a version that is pinned but not in the
  // manifest can give true for "forge", yet false for "native" and "fabric".
  if (!listed && loader_kind) {
    const auto& pinned = pinned_official_releases();
    listed = std::find(pinned.begin(), pinned.end(), version) != pinned.end();
  }
  if (!listed) return false;
  if (kind == "native") return version == "1.21.11";
  if (kind == "fabric") {
    if (!manifest.fabric.is_object()) return false;
    auto versions = manifest.fabric.find("versions");
    return versions != manifest.fabric.end() && versions->is_object() && versions->contains(std::string(version));
  }
  // True for any listed version with a loader kind, even if that loader has no build for it; an
  // unknown kind gives false.
  return loader_kind;
}

fs::path official_java_folder(const fs::path& cache) {
  // <data>/runtimes/release-x leads to <data>/runtimes/official-java, so a new release folder
  // finds the Java runtimes already there.
  if (is_release_folder(cache)) return (cache.has_parent_path() ? cache.parent_path() : cache) / "official-java";
  return cache / "official-java";
}

}  // namespace velmora
