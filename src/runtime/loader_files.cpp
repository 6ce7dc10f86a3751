/*
 * Checks what a loader installer left on disk and turns it into a launch plan and a record of file
 * digests. check_installed_loader compares the installed profile with the expected one, then lets
 * four helpers fill one ClassPathBuilder in a fixed order. The profile's libraries must precede
 * the official ones, because the keys they leave decide which official libraries are held back.
 * Recorded digests are computed from the files at each call; an earlier record only saves asking a
 * maven again. The first mismatch ends the check with an error, so no partial plan is returned.
 */
#include "runtime/loader_files.h"

#include <set>

#include "platform/file_read.h"
#include "platform/fs.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_downloads.h"
#include "runtime/version_metadata.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// A digest answer holds little more than 40 characters, so a small cap is enough.
constexpr std::uint64_t kDigestAnswerLimit = 4'096;

Error failed_verification(const std::string& relative) {
  return error_from_message("Installed " + relative + " failed verification.");
}

// Keys are relative to the loader folder and use forward slashes, so a file has one key however
// its path was written: a\b.jar becomes libraries/a/b.jar.
std::string record_key(const std::string& relative) {
  std::string key = "libraries/" + relative;
  for (char& c : key)
    if (c == '\\') c = '/';
  return key;
}

// The digest the maven publishes next to a library, for installer libraries whose metadata
// gives none.
Result<std::string> published_digest(const net::HttpClient& client, const json::Json& library,
                                     const std::string& relative) {
  const std::string* url = json::text_at(library, {"downloads", "artifact", "url"});
  // Without an address there is nothing to compare with, so the file counts as failed and is not
  // accepted unchecked.
  if (!url || url->empty()) return failed_verification(relative);
  auto word = fetch_digest_word(client, *url);
  if (!word) return word.error();
  // A failed request keeps its own error above; an answer that is no SHA-1 is reported as a failed
  // verification.
  if (!*word || !is_sha1_hex(**word)) return failed_verification(relative);
  // Lower case, because the caller compares it as text with the computed digest.
  return ascii_lower(**word);
}

// True when a record that verified before this launch holds the file with this digest.
bool recorded_as(const std::optional<TextRecord>& record, const std::string& key, const std::string& digest) {
  // No record and a record without this file have the same effect: the caller asks the maven. The
  // digest has to match too, so an old entry does not vouch for a file that has changed since.
  if (!record) return false;
  auto found = record->find(key);
  return found != record->end() && found->second == digest;
}

// Filled by the add functions in turn. keys holds the library_key of each profile library that was
// added; record maps a path to its SHA-1 and also names files that are not on the class path.
struct ClassPathBuilder {
  std::vector<fs::path> classpath;
  std::set<std::string> keys;
  json::Json record = json::Json::object();
};

// The installed profile's libraries: on the class path, each matching its recorded SHA-1 exactly.
Status add_profile_libraries(const json::Json& libraries, const fs::path& folder, ClassPathBuilder& out) {
  for (const auto& library : libraries) {
    // A library its rules exclude is neither hashed nor keyed, so an official one with the same
    // key can still be added later.
    if (!rules_allow(library)) continue;
    const std::string* path = json::text_at(library, {"downloads", "artifact", "path"});
    if (!path) return error_from_message("Missing installed library path.");
    auto relative = validate_runtime_path(*path);
    if (!relative) return relative.error();
    const fs::path file = folder / "libraries" / *relative;
    auto digest = sha1_file_hex(file);
    if (!digest) return digest.error();
    const std::string* expected = json::text_at(library, {"downloads", "artifact", "sha1"});
    // A missing digest fails as well; unlike the installer's own libraries, these have no fallback
    // to the maven.
    if (!expected || *expected != *digest) return failed_verification(*path);
    out.record[record_key(*path)] = *digest;
    out.classpath.push_back(file);
    const std::string* name = json::text_at(library, {"name"});
    // A library without a name leaves the empty key, which holds back nameless official libraries
    // later.
    out.keys.insert(name ? library_key(*name) : std::string());
  }
  return {};
}

// The installer's own libraries that are present: recorded, not on the class path. One without
// a digest of its own is checked against the digest its maven publishes.
Status add_installer_libraries(const InstalledLoader& loader, ClassPathBuilder& out) {
  const json::Json* libraries = json::find_path(*loader.installProfile, {"libraries"});
  if (!libraries || !libraries->is_array()) return error_from_message("Missing installer libraries.");
  for (const auto& library : *libraries) {
    const std::string* path = json::text_at(library, {"downloads", "artifact", "path"});
    if (!path) continue;
    auto relative = validate_runtime_path(*path);
    if (!relative) return relative.error();
    const fs::path file = loader.folder / "libraries" / *relative;
    std::error_code ec;
    // This step adds nothing to the class path, so an absent file is passed over, while one that
    // is present has to verify.
    if (!fs::is_regular_file(file, ec)) continue;
    auto digest = sha1_file_hex(file);
    if (!digest) return digest.error();
    const std::string* expected = json::text_at(library, {"downloads", "artifact", "sha1"});
    const std::string key = record_key(*path);
    // An empty digest counts as none and leads to the record or the maven. A digest that is given
    // must match as it stands, without a second source.
    if (expected && !expected->empty()) {
      if (*expected != *digest) return failed_verification(*path);
    } else if (!recorded_as(loader.verifiedRecord, key, *digest)) {
      auto published = published_digest(*loader.client, library, *path);
      if (!published) return published.error();
      if (*published != *digest) return failed_verification(*path);
    }
    out.record[key] = *digest;
  }
  return {};
}

// The official client's libraries whose group and artifact the loader does not bring itself.
Status add_official_libraries(const json::Json& minecraft, const fs::path& runtime_folder, ClassPathBuilder& out) {
  const json::Json* libraries = json::find_path(minecraft, {"libraries"});
  if (!libraries || !libraries->is_array()) return error_from_message("Missing Minecraft libraries.");
  for (const auto& library : *libraries) {
    const std::string* name = json::text_at(library, {"name"});
    // Needs the keys from add_profile_libraries; run before it, this would also add official
    // libraries that the loader replaces.
    if (out.keys.count(name ? library_key(*name) : std::string()) || !rules_allow(library)) continue;
    const std::string* path = json::text_at(library, {"downloads", "artifact", "path"});
    if (!path) continue;
    auto relative = validate_runtime_path(*path);
    if (!relative) return relative.error();
    // These lie in the runtime folder, not in the loader's, and are neither hashed nor recorded
    // here.
    out.classpath.push_back(runtime_folder / "libraries" / *relative);
  }
  return {};
}

// The client jar the installer patched: recorded, never on the class path.
Status add_patched_client(const InstalledLoader& loader, ClassPathBuilder& out) {
  const std::string* coordinate = json::text_at(*loader.installProfile, {"data", "PATCHED", "client"});
  // Without this entry there is nothing to record. With it the file has to be there, since a
  // failed hash ends the check.
  if (!coordinate) return {};
  auto path = maven_artifact_path(*coordinate);
  if (!path) return path.error();
  auto digest = sha1_file_hex(loader.folder / "libraries" / *path);
  if (!digest) return digest.error();
  out.record[record_key(*path)] = *digest;
  return {};
}

// The loader's JVM arguments (never one that runs code) and its game arguments.
Status set_arguments(const InstalledLoader& loader, const json::Json& installed, LoaderLaunchPlan& plan) {
  const fs::path libraries = loader.folder / "libraries";
  const std::string& minecraft_version = loader.preparation->profile.version;
  // Stands in for an argument list the profile lacks, so that both cases pass a reference and no
  // list is copied.
  static const json::Json null_value;
  const json::Json* jvm_list = json::find_path(installed, {"arguments", "jvm"});
  auto jvm = substitute_loader_arguments(jvm_list ? *jvm_list : null_value, libraries, minecraft_version);
  if (!jvm) return jvm.error();
  // Runs after the substitution, on the text the JVM will receive, and before any argument enters
  // the plan, so one refused option keeps all of them out.
  for (const auto& argument : *jvm)
    if (auto safe = check_java_option(argument); !safe) return safe;
  plan.jvmArguments.insert(plan.jvmArguments.end(), jvm->begin(), jvm->end());
  // A profile with minecraftArguments replaces the plan's game arguments as a whole. The list form
  // goes into extraGameArguments and leaves those of the base plan in place.
  if (json::text_at(installed, {"minecraftArguments"})) {
    auto game = official_game_arguments(installed);
    if (!game) return game.error();
    plan.gameArguments = std::move(*game);
    return {};
  }
  const json::Json* game_list = json::find_path(installed, {"arguments", "game"});
  auto game = substitute_loader_arguments(game_list ? *game_list : null_value, libraries, minecraft_version);
  if (!game) return game.error();
  plan.extraGameArguments = std::move(*game);
  return {};
}

}  // namespace

// Splits at ASCII white space only. Text without a word gives an empty string, which the digest
// checks then refuse.
std::string first_word(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_first_of(kSpace, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Three outcomes to tell apart: an error when the request failed, an empty optional when the
// answer was not UTF-8, and otherwise the first word, which may be empty and is not yet checked to
// be a digest.
Result<std::optional<std::string>> fetch_digest_word(const net::HttpClient& client, const std::string& url) {
  auto body = fetch_runtime_json(client, url + ".sha1", kDigestAnswerLimit);
  if (!body) return body.error();
  if (!is_valid_utf8(*body)) return std::optional<std::string>();
  return std::optional<std::string>(first_word(*body));
}

Result<json::Json> read_minecraft_document(const fs::path& runtime_folder) {
  auto bytes = read_whole_file(runtime_folder / "minecraft.json", kRuntimeMetadataLimit);
  if (!bytes) return error_from_message("Missing Minecraft metadata.");
  auto value = json::parse_value(*bytes);
  if (!value) return error_from_message("Invalid Minecraft metadata.");
  return std::move(*value);
}

Status stage_client_jar(const fs::path& runtime_folder, const json::Json& minecraft, const fs::path& target) {
  const Error unable = error_from_message("Unable to stage Minecraft client.");
  const std::string* sha1 = json::text_at(minecraft, {"downloads", "client", "sha1"});
  const auto size = json::unsigned_at(minecraft, {"downloads", "client", "size"});
  if (!sha1) return unable;
  // The size comes first, so a file of the wrong length is not hashed; without a size in the
  // metadata the digest decides alone. When file_size fails it returns the largest possible value,
  // which does not equal a real size.
  auto intact = [&](const fs::path& file) {
    std::error_code ec;
    if (size && fs::file_size(file, ec) != *size) return false;
    auto digest = sha1_file_hex(file);
    return digest && *digest == ascii_lower(*sha1);
  };
  std::error_code ec;
  if (fs::is_regular_file(target, ec) && intact(target)) return {};
  const fs::path staging = target.string() + ".download";
  // The copy is verified under its temporary name and only then renamed, so an interrupted or
  // damaged copy never stands under the target's name. The temporary file lies beside the target,
  // which keeps the rename within one folder.
  if (!platform::copy_file(runtime_folder / "minecraft.jar", staging) || !intact(staging) ||
      !platform::rename_replace(staging, target)) {
    fs::remove(staging, ec);
    return unable;
  }
  return {};
}

// The pointers in loader must be set, and base.runtimeFolder must hold the official client. base
// is a copy, so the caller's plan stays as it was when a step fails.
Result<CheckedLoader> check_installed_loader(const InstalledLoader& loader, LoaderLaunchPlan base) {
  const std::string profile_name = "versions/" + loader.id + "/" + loader.id + ".json";
  const fs::path profile_file = loader.folder / "versions" / loader.id / (loader.id + ".json");
  auto bytes = read_whole_file(profile_file, kRuntimeMetadataLimit);
  if (!bytes) return error_from_message("Installer did not create its client profile.");
  auto installed = json::parse_value(*bytes);
  if (!installed) return error_from_message("Invalid installed client profile.");
  // Compares parsed values, so white space plays no part, but a changed, added or missing field
  // ends the check. What follows may therefore read the installed profile as if it were the
  // expected one.
  if (*installed != *loader.version)
    return error_from_message("Installed loader profile differs from the verified installer.");
  const json::Json* libraries = json::find_path(*installed, {"libraries"});
  if (!libraries || !libraries->is_array()) return error_from_message("Missing loader libraries.");

  const ClientPreparation& preparation = *loader.preparation;
  auto guard = validate_runtime_folder(preparation.release, "loader-instance-guard.jar");
  if (!guard) return guard.error();
  ClassPathBuilder out;
  // First on the class path, which the JVM searches in order; the helpers below only append.
  out.classpath.push_back(*guard);
  if (auto added = add_profile_libraries(*libraries, loader.folder, out); !added) return added.error();
  if (auto added = add_installer_libraries(loader, out); !added) return added.error();
  if (auto added = add_official_libraries(*loader.minecraft, base.runtimeFolder, out); !added) return added.error();
  if (auto added = add_patched_client(loader, out); !added) return added.error();
  // Only Forge gets the client jar on its class path here, as the last entry; for other runtimes
  // the list ends with the official libraries.
  if (preparation.profile.runtime == "forge") {
    // Named <minecraft version>.jar, as the loader's own list of jars to leave alone names the client.
    const std::string& version = preparation.profile.version;
    const fs::path client = loader.folder / "versions" / version / (version + ".jar");
    if (auto staged = stage_client_jar(base.runtimeFolder, *loader.minecraft, client); !staged) return staged.error();
    out.classpath.push_back(client);
  }
  // The profile is recorded too, under its path below the loader folder, next to the "libraries/"
  // keys.
  auto profile_digest = sha1_file_hex(profile_file);
  if (!profile_digest) return profile_digest.error();
  out.record[profile_name] = *profile_digest;

  base.classpath = std::move(out.classpath);
  // A profile without a main class leaves an empty text here and does not fail.
  base.mainClass = json::text_at(*installed, {"mainClass"}) ? *json::text_at(*installed, {"mainClass"}) : "";
  if (auto set = set_arguments(loader, *installed, base); !set) return set.error();
  return CheckedLoader{std::move(base), std::move(out.record)};
}

}  // namespace velmora
