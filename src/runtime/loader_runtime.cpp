/*
 * Prepares the start of a Forge or NeoForge instance: it settles the loader version, obtains the
 * official installer, runs it unless the stored record still matches the files on disk, and has
 * the result checked and turned into a launch plan. The loader folder is named by kind and
 * version, so instances on the same loader share it, and the work inside it happens under a cache
 * lock. The verification record and the instance's version pin are written last, once the check
 * has succeeded. Installers in the older format branch off to install_legacy_forge.
 */
#include "runtime/loader_runtime.h"

#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "runtime/cached_document.h"
#include "runtime/legacy_forge.h"
#include "runtime/loader_catalog.h"
#include "runtime/loader_files.h"
#include "runtime/minecraft_client.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_status.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Forge's client installer looks for launcher_profiles.json in its target folder, so run_installer
// writes this empty profile list before starting it.
constexpr std::string_view kLauncherProfiles = R"({"profiles":{}})";

// The pinned loader version, when loader-version.json holds exactly one JSON string.
std::optional<std::string> read_pin(const fs::path& file) {
  auto bytes = read_optional_file(file);
  if (!bytes) return std::nullopt;
  auto value = json::parse_value(*bytes);
  // A damaged pin counts as no pin, so prepare_forge_loader falls back to the catalog instead of
  // failing.
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The installer's SHA-1: the cached installer.sha1 when it holds one, otherwise the text
// published next to the installer (kept once it is a digest).
Result<std::string> installer_digest(const fs::path& folder, const std::string& url, const net::HttpClient& client) {
  const fs::path file = folder / "installer.sha1";
  // The whole file has to be the 40 digits; even a trailing line break makes the cached text
  // unusable, and it is fetched again.
  if (auto cached = read_optional_file(file); cached && is_sha1_hex(*cached)) return std::move(*cached);
  auto word = fetch_digest_word(client, url);
  if (!word) return word.error();
  if (!*word) return error_from_message("Invalid installer checksum.");
  std::string digest = std::move(**word);
  if (is_sha1_hex(digest))
    if (auto written = write_file_atomically(file, digest); !written) return written.error();
  return digest;
}

// A missing field gives a null pointer and counts as a mismatch, so each pointer is tested before
// it is read. For an instance on 1.20.1, both "minecraft" and "inheritsFrom" have to be "1.20.1".
bool matches_instance(const json::Json& install_profile, const json::Json& version, const std::string& minecraft) {
  const std::string* mc = json::text_at(install_profile, {"minecraft"});
  const std::string* inherits = json::text_at(version, {"inheritsFrom"});
  const std::string* main_class = json::text_at(version, {"mainClass"});
  return mc && *mc == minecraft && inherits && *inherits == minecraft && main_class &&
         is_supported_main_class(*main_class);
}

// Stages what the installer reads and runs it in the loader folder.
Status run_installer(const ClientPreparation& preparation, const LoaderLaunchPlan& base, const fs::path& folder,
                     const std::string& loader_version, const json::Json& minecraft) {
  const Profile& profile = preparation.profile;
  if (preparation.report)
    preparation.report(LaunchProgress{profile.id, "installing",
                                      "Installing " + runtime_display_name(profile.runtime) + " " + loader_version, {}, {}});
  // The installer finds the client under versions/<version>/ as <version>.json and <version>.jar,
  // the layout of the official launcher, so both are staged there before it runs.
  const fs::path versions = folder / "versions" / profile.version;
  std::error_code ec;
  platform::create_private_directories(versions, ec);
  if (ec) return error_from_message("Unable to create installer version directory.");
  // The stored bytes are copied as they are rather than written anew from the parsed `minecraft`,
  // which serves only to verify the client jar.
  auto metadata = read_optional_file(base.runtimeFolder / "minecraft.json");
  if (!metadata || !write_file_atomically(versions / (profile.version + ".json"), *metadata))
    return error_from_message("Unable to stage Minecraft metadata.");
  if (auto staged = stage_client_jar(base.runtimeFolder, minecraft, versions / (profile.version + ".jar")); !staged)
    return staged.error();
  if (auto written = write_file_atomically(folder / "launcher_profiles.json", kLauncherProfiles); !written)
    return written.error();
  return run_loader_installer(base.java, folder / "installer.jar", folder);
}

}  // namespace

// Hashes every recorded file again. A missing or empty record is refused first, since the loop
// would otherwise report success without checking a file. Keys are validated before being joined
// to the folder because they come from a file on disk. Digests are compared as text, so one in the
// other letter case does not match.
bool verify_runtime_files(const std::optional<TextRecord>& record, const fs::path& folder) {
  if (!record || record->empty()) return false;
  for (const auto& [key, digest] : *record) {
    auto relative = validate_runtime_path(key);
    if (!relative) return false;
    auto actual = sha1_file_hex(folder / *relative);
    if (!actual || *actual != digest) return false;
  }
  return true;
}

Result<LoaderLaunchPlan> prepare_forge_loader(const ClientPreparation& preparation, LoaderLaunchPlan base) {
  const Profile& profile = preparation.profile;
  const std::string& kind = profile.runtime;
  const fs::path version_file = preparation.dataFolder / "instances" / profile.id / "loader-version.json";

  // A pinned version wins over the catalog, so an instance keeps its loader when the catalog moves
  // on to another release.
  std::optional<std::string> loader_version = read_pin(version_file);
  if (!loader_version) {
    const LoaderCatalog catalog = read_loader_catalog(preparation.release);
    auto entry = catalog.find(profile.version);
    if (entry == catalog.end() || !entry->second.count(kind)) return error_from_message("No matching loader release.");
    loader_version = entry->second.at(kind);
  }
  // Applies to a version from the catalog as well as to a pinned one.
  if (!loader_version_matches(kind, profile.version, *loader_version))
    return error_from_message("Saved loader version does not match this instance.");

  const fs::path folder = preparation.dataFolder / "loader-runtimes" / (kind + "-" + *loader_version);
  std::error_code ec;
  platform::create_private_directories(folder, ec);
  if (ec) return error_from_message("Unable to prepare loader cache.");
  // `lock` stays in scope until the function returns, so installing, checking and writing the
  // record all happen before another launcher can take it.
  auto lock = take_cache_lock(folder / ".prepare.lock", "Unable to lock loader cache.",
                              "Another launcher is installing this loader. Try again shortly.");
  if (!lock) return lock.error();
  const net::HttpClient client(official_client_options());
  auto url = loader_installer_url(kind, *loader_version);
  if (!url) return url.error();

  // Needed before the download, which is checked against this digest.
  auto digest = installer_digest(folder, *url, client);
  if (!digest) return digest.error();
  const fs::path installer = folder / "installer.jar";
  if (auto downloaded = prepare_runtime_files({net::BatchFile{installer, *url, DigestKind::sha1, *digest, std::nullopt}},
                                              client, preparation.report, profile.id, preparation.concurrentDownloads);
      !downloaded)
    return downloaded.error();

  auto install_profile = read_installer_json(installer, "install_profile.json");
  if (!install_profile) return install_profile.error();
  // An embedded "versionInfo" object marks the older installer format. That path takes over `base`
  // and is given the pin's location, because nothing below runs for it.
  if (const json::Json* info = json::find_path(*install_profile, {"versionInfo"}); info && info->is_object()) {
    LegacyForgeInstall legacy{&preparation, folder, &client, installer, &*install_profile, version_file, *loader_version};
    return install_legacy_forge(legacy, std::move(base));
  }
  auto version = read_installer_json(installer, "version.json");
  if (!version) return version.error();
  if (!matches_instance(*install_profile, *version, profile.version))
    return error_from_message("Official installer does not match this Minecraft instance.");
  const std::string* id = json::text_at(*version, {"id"});
  if (!id || !is_safe_name(*id)) return error_from_message("Invalid installed version ID.");

  auto minecraft = read_minecraft_document(base.runtimeFolder);
  if (!minecraft) return minecraft.error();
  const std::optional<TextRecord> record = parse_optional_json(read_optional_file(folder / "verified-install.json"));
  // One changed or missing file is enough to make this false, and then the installer runs again in
  // full.
  const bool verified = verify_runtime_files(record, folder);
  if (!verified)
    if (auto installed = run_installer(preparation, base, folder, *loader_version, *minecraft); !installed)
      return installed.error();

  // Holds pointers to locals of this function and must not outlive them. A record that failed
  // verification is left out, because it describes files from before the installer ran again.
  InstalledLoader loader{&preparation, folder, *id, &*install_profile, &*version, &*minecraft,
                         verified ? record : std::nullopt, &client};
  auto checked = check_installed_loader(loader, std::move(base));
  if (!checked) return checked.error();

  // Written only after the check succeeded; a failed check leaves the earlier record in place, to
  // be verified again on the next launch.
  if (auto saved = write_file_atomically(folder / "verified-install.json", checked->record.dump(2)); !saved)
    return saved.error();
  // Comes last, so a version taken from the catalog is not pinned when its preparation fails. The
  // dump adds the quotes read_pin expects: 47.2.0 is stored as "47.2.0".
  if (auto pinned = write_file_atomically(version_file, json::Json(*loader_version).dump()); !pinned)
    return pinned.error();
  return std::move(checked->plan);
}

}  // namespace velmora
