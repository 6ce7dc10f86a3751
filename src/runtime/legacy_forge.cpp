/*
 * Builds the launch plan of a Forge release from its install profile. Control runs straight
 * through install_legacy_forge: it matches the profile against the selected version, extracts the
 * universal jar, settles an address and a SHA-1 for the other libraries, downloads them as one
 * batch and lays out the class path. The base plan's runtime folder must already hold
 * minecraft.json; the official libraries and minecraft.jar are named on the class path but not
 * fetched here. The checksum cache is loaded before the library loop and saved after the
 * downloads, and the version file is written last, once every other step has succeeded.
 */
#include "runtime/legacy_forge.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "runtime/loader_files.h"
#include "runtime/loader_installer.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_hosts.h"
#include "runtime/version_metadata.h"
#include "runtime/zip_reader.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Where a library is fetched: its own maven (the historical Forge host's maven moved to the
// Forge maven), or the official libraries host.
Result<std::string> library_url(const json::Json& library, const std::string& path) {
  const std::string* own = json::text_at(library, {"url"});
  std::string base = own ? *own : "https://" + std::string(runtime_hosts::kLibraries) + "/";
  const std::string forge = "https://" + std::string(runtime_hosts::kForgeMaven) + "/";
  // Both schemes are rewritten and end up as https. The slash closing both texts keeps the rest of
  // the address intact.
  replace_all(base, "http://" + std::string(kHistoricalForgeHost) + "/maven/", forge);
  replace_all(base, "https://" + std::string(kHistoricalForgeHost) + "/maven/", forge);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + "/" + path;
  // A backslash is no separator in a URL, so those in the base or the path are turned before the
  // address is checked.
  for (char& c : url)
    if (c == '\\') c = '/';
  // Runs on the finished text, after all rewriting, so the address checked is the one returned.
  auto allowed = is_allowed_runtime_url(url);
  if (!allowed) return allowed.error();
  return url;
}

// The SHA-1 of a library: the cached one, the official document's, the library's own, or the
// one its maven publishes.
Result<std::string> library_checksum(const json::Json& library, const std::string& name, const std::string& url,
                                     const TextRecord& cache, const json::Json& minecraft,
                                     const net::HttpClient& client) {
  // A cached value that is no digest (a damaged cache) is looked up again instead of failing
  // every later download.
  if (auto cached = cache.find(name); cached != cache.end() && is_sha1_hex(cached->second)) return cached->second;
  // Matches the whole coordinate, version included. The first entry of that name ends the search,
  // whether or not it has a digest.
  if (const json::Json* official = json::find_path(minecraft, {"libraries"}); official && official->is_array()) {
    for (const auto& entry : *official) {
      const std::string* entry_name = json::text_at(entry, {"name"});
      if (!entry_name || *entry_name != name) continue;
      if (const std::string* sha1 = json::text_at(entry, {"downloads", "artifact", "sha1"})) return *sha1;
      break;
    }
  }
  // Only the first checksum counts; when it is not a SHA-1, the search goes on to the maven.
  if (const json::Json* sums = json::find_path(library, {"checksums"}); sums && sums->is_array() && !sums->empty()) {
    const json::Json& first = sums->front();
    if (first.is_string() && is_sha1_hex(first.get_ref<const std::string&>())) return first.get<std::string>();
  }
  // The only source that costs a request, so it comes last. An empty optional means the answer was
  // not UTF-8; a word that is empty or no SHA-1 gets the other message.
  auto word = fetch_digest_word(client, url);
  if (!word) return word.error();
  if (!*word) return error_from_message("Invalid historical Forge library checksum.");
  if (!is_sha1_hex(**word)) return error_from_message("Missing historical Forge library checksum.");
  return std::move(**word);
}

// The universal library, taken out of the verified installer and written where it belongs.
Status extract_universal(const fs::path& installer, const std::string& entry_name, const fs::path& target) {
  // Opened only to tell a missing or unreadable installer from a file that is no valid archive,
  // which has its own message below.
  const int fd = ::open(installer.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_from_message("Missing Forge installer.");
  ::close(fd);
  auto zip = ZipReader::open(installer);
  if (!zip) return error_from_message("Invalid Forge installer archive.");
  const auto& entries = zip->entries();
  // Ends at entries.size() when no name matches. The test after the loop checks that first, so
  // entries[index] is never read out of range.
  std::size_t index = 0;
  while (index < entries.size() && entries[index].name != entry_name) ++index;
  if (index == entries.size() || entries[index].folder)
    return error_from_message("The verified Forge installer is missing its universal JAR.");
  if (entries[index].size > kUniversalLibraryLimit) return error_from_message("Embedded Forge library is too large.");
  std::string bytes;
  auto read = zip->read(index, [&](std::string_view block) -> Status {
    // The size in the archive's listing is only a claim, so the bytes are counted again as they
    // arrive. The block that would pass the limit stops the read before it is appended.
    if (bytes.size() + block.size() > kUniversalLibraryLimit) return error_from_message("Embedded Forge library is too large.");
    bytes.append(block);
    return {};
  });
  if (!read) return error_from_message("Unable to extract embedded Forge library.");
  std::error_code ec;
  platform::create_private_directories(target.parent_path(), ec);
  if (ec) return error_from_message("Unable to create Forge library directory.");
  // An identical file is left alone, which spares the write when the same release is installed
  // again.
  if (auto existing = read_whole_file(target, kUniversalLibraryLimit); existing && *existing == bytes) return {};
  return write_file_atomically(target, bytes);
}

}  // namespace

// The pointers in install are dereferenced unchecked and must be set. base is a copy that is
// filled only near the end, so a failure returns the error and no half-changed plan.
Result<LoaderLaunchPlan> install_legacy_forge(const LegacyForgeInstall& install, LoaderLaunchPlan base) {
  const ClientPreparation& preparation = *install.preparation;
  const Profile& profile = preparation.profile;
  const json::Json& installer_profile = *install.installProfile;
  const std::string* mc = json::text_at(installer_profile, {"install", "minecraft"});
  const std::string* inherits = json::text_at(installer_profile, {"versionInfo", "inheritsFrom"});
  const std::string* main_class = json::text_at(installer_profile, {"versionInfo", "mainClass"});
  // The Minecraft version has to agree in three places, for example "1.7.10" in the launcher's
  // profile, in install.minecraft and in versionInfo.inheritsFrom. The main class must be the one
  // the plan receives at the end.
  if (profile.runtime != "forge" || !mc || *mc != profile.version || !inherits || *inherits != profile.version ||
      !main_class || *main_class != kLaunchWrapperClass)
    return error_from_message("Legacy Forge installer does not match the selected Minecraft version.");

  const std::string* universal = json::text_at(installer_profile, {"install", "path"});
  if (!universal) return error_from_message("Missing embedded Forge coordinate.");
  auto universal_path = maven_artifact_path(*universal);
  if (!universal_path) return universal_path.error();
  const fs::path libraries = install.loaderFolder / "libraries";
  const std::string* entry = json::text_at(installer_profile, {"install", "filePath"});
  if (!entry) return error_from_message("Missing embedded Forge artifact.");
  // The entry name only selects a file inside the archive; the place on disk follows from the
  // coordinate above.
  if (auto valid = validate_runtime_path(*entry); !valid) return valid.error();
  if (auto extracted = extract_universal(install.installer, *entry, libraries / *universal_path); !extracted)
    return extracted.error();

  auto bytes = read_whole_file(base.runtimeFolder / "minecraft.json", kRuntimeMetadataLimit);
  if (!bytes) return error_from_message("Missing Minecraft manifest.");
  auto minecraft = json::parse_value(*bytes);
  if (!minecraft) return error_from_message("Invalid Minecraft manifest.");
  auto guard = validate_runtime_folder(preparation.release, "loader-instance-guard.jar");
  if (!guard) return guard.error();
  // The guard jar has to stay first, because the JVM searches the class path in order.
  std::vector<fs::path> classpath = {*guard};

  const fs::path cache_file = install.loaderFolder / "legacy-checksums.json";
  // A cache that is missing or does not parse counts as empty; its digests are then looked up
  // again.
  TextRecord cache = parse_optional_json(read_optional_file(cache_file)).value_or(TextRecord{});
  std::set<std::string> keys;
  std::vector<net::BatchFile> downloads;
  const json::Json* forge_libraries = json::find_path(installer_profile, {"versionInfo", "libraries"});
  if (!forge_libraries || !forge_libraries->is_array()) return error_from_message("Missing legacy Forge libraries.");
  for (const auto& library : *forge_libraries) {
    // Only an explicit false leaves a library out; with a missing clientreq or one that is no
    // boolean it stays in.
    if (const json::Json* req = json::find_path(library, {"clientreq"}); req && req->is_boolean() && !req->get<bool>())
      continue;
    if (!rules_allow(library)) continue;
    const std::string* name = json::text_at(library, {"name"});
    if (!name) return error_from_message("Missing legacy Forge coordinate.");
    auto path = maven_artifact_path(*name);
    if (!path) return path.error();
    // Noted before the universal library is skipped below, so that one also holds back an official
    // library with the same key.
    keys.insert(library_key(*name));
    classpath.push_back(libraries / *path);
    // Already extracted from the installer: it belongs on the class path but needs neither
    // address, checksum nor download.
    if (*name == *universal) continue;
    auto url = library_url(library, *path);
    if (!url) return url.error();
    auto checksum = library_checksum(library, *name, *url, cache, *minecraft, *install.client);
    if (!checksum) return checksum.error();
    cache[*name] = *checksum;
    downloads.push_back(net::BatchFile{libraries / *path, *url, DigestKind::sha1, *checksum, std::nullopt});
  }
  if (auto downloaded = prepare_runtime_files(downloads, *install.client, preparation.report, profile.id,
                                              preparation.concurrentDownloads);
      !downloaded)
    return downloaded.error();
  // Saved only after the batch succeeded, so a digest whose download failed is not kept for the
  // next attempt.
  if (auto saved = write_file_atomically(cache_file, json::Json(cache).dump(2)); !saved) return saved.error();

  const json::Json* official = json::find_path(*minecraft, {"libraries"});
  if (!official || !official->is_array()) return error_from_message("Missing Minecraft libraries.");
  for (const auto& library : *official) {
    const std::string* name = json::text_at(library, {"name"});
    // The loader's library wins over the official one with the same key, even when their versions
    // differ, so the two do not meet on the class path.
    if (keys.count(library_key(name ? *name : std::string())) || !rules_allow(library)) continue;
    const std::string* path = json::text_at(library, {"downloads", "artifact", "path"});
    // Without an artifact path there is no jar to add.
    if (!path) continue;
    auto relative = validate_runtime_path(*path);
    if (!relative) return relative.error();
    classpath.push_back(base.runtimeFolder / "libraries" / *relative);
  }
  // Last, so that classes in the loader's libraries are found before those of the client.
  classpath.push_back(base.runtimeFolder / "minecraft.jar");

  // This lookup cannot be null: inheritsFrom was already read from the same versionInfo object at
  // the top.
  auto game = official_game_arguments(*json::find_path(installer_profile, {"versionInfo"}));
  if (!game) return game.error();
  base.classpath = std::move(classpath);
  base.mainClass = std::string(kLaunchWrapperClass);
  base.gameArguments = std::move(*game);
  // Pins the loader version as a JSON string. An earlier write would name a loader whose files
  // might still be incomplete.
  if (auto pinned = write_file_atomically(install.versionFile, json::Json(install.loaderVersion).dump()); !pinned)
    return pinned.error();
  return base;
}

}  // namespace velmora
