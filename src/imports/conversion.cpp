/*
 * Turns a CurseForge pack into a Modrinth pack index, using one choice per mod-list entry.
 * convert_pack_to_modrinth checks the choices against the pack, fetches every chosen release, and
 * then lets Conversion follow the required dependencies from a stack of version ids. Each release
 * that passes adds one file entry, built by resolve_mod_release. Fetching all choices before
 * resolving matters, because a dependency named only by project must find the user's choice for
 * that project. The source's manifest is replaced at the very end, once nothing can fail any more.
 */
#include "imports/conversion.h"

#include <map>
#include <set>

#include "core/runtime_kind.h"
#include "imports/conversion_client.h"
#include "imports/curseforge_pack.h"
#include "modrinth/content_manager.h"
#include "modrinth/content_rules.h"
#include "util/hashing.h"
#include "util/json_lookup.h"
#include "util/names.h"

namespace velmora {
namespace {

constexpr std::string_view kIncompatible = "A selected mod release is not compatible with this pack.";

// Answers null both for a value that is no object and for a missing key, so service answers of an
// unexpected shape end in an error text and not an exception. A key holding JSON null still gives
// a pointer.
const json::Json* member(const json::Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// The pointer leads into `value` itself and is good only while that JSON lives unchanged. A member
// of another type, such as null or a number, counts as missing.
const std::string* text_member(const json::Json& value, const char* key) {
  const json::Json* found = member(value, key);
  return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// Negative numbers, fractions and texts are refused before the value is read as unsigned. The
// limit itself is allowed: 268435456 passes and 268435457 does not.
bool is_size_within_limit(const json::Json* size) {
  if (size == nullptr || !size->is_number_integer()) return false;
  if (!size->is_number_unsigned()) return false;
  return size->get<std::uint64_t>() <= kConvertedFileSizeLimit;
}

// One conversion's working sets; all of them end with the call.
struct Conversion {
  Conversion(const net::HttpClient& client_in, const std::string& minecraft_in, const std::string& loader_in)
      : client(client_in), minecraft(minecraft_in), loader(loader_in) {}

  // These three are borrowed, not copied, so the client and both texts must outlive the
  // Conversion.
  const net::HttpClient& client;
  const std::string& minecraft;
  const std::string& loader;
  std::map<std::string, std::string> selected_projects;  // project id -> chosen version id
  // Holds the chosen releases only; resolve takes them from here instead of asking for them a
  // second time.
  std::map<std::string, json::Json> fetched;              // version id -> release
  // Version ids already taken from the stack. This ends dependency cycles and is also what the
  // release limit counts.
  std::set<std::string> visited;
  std::map<std::string, std::string> resolved_projects;  // project id -> resolved version id
  std::set<std::string> used_paths;                       // ASCII letters lower-cased
  json::Json files = json::Json::array();

  // The release's own id is the one asked for, it suits the pack, and its project id is plain.
  Result<std::string> check_release(const json::Json& release, const std::string& version_id) const {
    const std::string* id = text_member(release, "id");
    // The id is compared because the maps are keyed by the id asked for; an answer describing
    // another release would be filed under the wrong key.
    if (!id || *id != version_id || !version_value_matches(release, minecraft, loader)) return error_from_message(kIncompatible);
    const std::string* project = text_member(release, "project_id");
    if (!project || !is_plain_id(*project)) return error_from_message("Invalid mod project.");
    return *project;
  }

  // Must have run for every choice before resolve starts, since release_for_project consults
  // selected_projects to prefer the user's release over a searched one.
  Status fetch_chosen(const std::string& version_id) {
    auto release = modrinth_get(client, "/version/" + version_id);
    if (!release) return release.error();
    auto project = check_release(*release, version_id);
    if (!project) return project.error();
    // emplace leaves an existing entry alone, so `at` shows the earlier choice. The same version
    // chosen for two entries is accepted, while two versions of one project are an error.
    auto [at, added] = selected_projects.emplace(*project, version_id);
    if (!added && at->second != version_id) return error_from_message("Choose one release per Modrinth project.");
    fetched[version_id] = std::move(*release);
    return {};
  }

  // The version id that meets a dependency given by project only, or none when a resolved
  // release already meets it.
  Result<std::optional<std::string>> release_for_project(const std::string& project_id) const {
    // The order gives the preference: a release already resolved, then the user's choice, and only
    // then a search on Modrinth.
    if (resolved_projects.contains(project_id)) return std::optional<std::string>();
    if (auto chosen = selected_projects.find(project_id); chosen != selected_projects.end())
      return std::optional<std::string>(chosen->second);
    auto found = fetch_matching_versions(client, project_id, minecraft, loader);
    if (!found) return found.error();
    if (found->empty()) return error_from_message("A required mod dependency is unavailable for this loader.");
    // The list keeps the service's order and its first suitable release is taken.
    const std::string* id = text_member(found->front(), "id");
    if (!id || !is_plain_id(*id)) return error_from_message("Invalid dependency release.");
    return std::optional<std::string>(*id);
  }

  // Works through a list of version ids instead of recursing, so a long dependency chain does not
  // deepen the call stack. The ids added last are handled first.
  Status resolve(std::vector<std::string> stack) {
    while (!stack.empty()) {
      const std::string version_id = std::move(stack.back());
      stack.pop_back();
      if (!visited.insert(version_id).second) continue;
      // Checked after the insert: the 1024th distinct release still passes and the 1025th fails.
      if (visited.size() > kConversionReleaseLimit) return error_from_message("Too many mod dependencies.");
      json::Json release;
      if (auto known = fetched.find(version_id); known != fetched.end()) {
        release = known->second;
      } else {
        auto answer = modrinth_get(client, "/version/" + version_id);
        if (!answer) return answer.error();
        release = std::move(*answer);
      }
      auto project = check_release(release, version_id);
      if (!project) return project.error();
      // One project may end up with one version only. If the user chose version A of a project and
      // another mod requires its version B, whichever comes second finds the other here and the
      // conversion stops.
      auto [at, added] = resolved_projects.emplace(*project, version_id);
      if (!added && at->second != version_id)
        return error_from_message("Selected mods require conflicting dependency versions. Adjust the selection.");
      auto entry = resolve_mod_release(release);
      if (!entry) return entry.error();
      // Lower-casing makes Sodium.jar and sodium.jar the same name, as they would overwrite each
      // other on a file system that ignores case.
      if (!used_paths.insert(ascii_lower((*entry)["path"].get_ref<const std::string&>())).second)
        return error_from_message("Two selected mods use the same filename.");
      files.push_back(std::move(*entry));

      const json::Json* dependencies = member(release, "dependencies");
      if (!dependencies || !dependencies->is_array()) continue;
      for (const auto& dependency : *dependencies) {
        const std::string* type = text_member(dependency, "dependency_type");
        if (!type || *type != "required") continue;
        // An exact version wins over the project. A version_id of null is not a text, so such a
        // dependency falls through to the lookup by project.
        if (const std::string* wanted = text_member(dependency, "version_id")) {
          if (!is_plain_id(*wanted)) return error_from_message("Invalid dependency release.");
          stack.push_back(*wanted);
        } else if (const std::string* project_id = text_member(dependency, "project_id")) {
          auto next = release_for_project(*project_id);
          if (!next) return next.error();
          // None means the project is already resolved. The same id may be pushed twice before it
          // is handled; `visited` drops the second one.
          if (*next) stack.push_back(**next);
        }
      }
    }
    return {};
  }
};

// The text after the first '-' of the manifest's first mod loader id ("forge-47.2.0").
Result<std::string> pack_loader_version(const json::Json& manifest) {
  const json::Json* loaders = json::find_path(manifest, {"minecraft", "modLoaders"});
  const std::string* id = nullptr;
  if (loaders && loaders->is_array() && !loaders->empty()) id = text_member(loaders->front(), "id");
  // A missing id is treated like an id without a dash, so both end in the same error.
  const std::size_t dash = id ? id->find('-') : std::string::npos;
  if (dash == std::string::npos) return error_from_message("Pack loader version is missing.");
  return id->substr(dash + 1);
}

// The key is thus present in the index even when the pack lacks it. A null "overrides" is later
// ignored by extract_pack_overrides, which accepts only a text there.
json::Json copy_or_null(const json::Json& manifest, const char* key) {
  const json::Json* found = member(manifest, key);
  return found ? *found : json::Json(nullptr);
}

}  // namespace

Result<json::Json> resolve_mod_release(const json::Json& release) {
  const json::Json* files = member(release, "files");
  if (!files || !files->is_array()) return error_from_message("Mod release has no files.");
  if (files->empty()) return error_from_message("Mod release has no file.");
  // The first file is the fallback; the loop replaces it with the first one whose "primary" is
  // true and stops there.
  const json::Json* file = &files->front();
  for (const auto& candidate : *files) {
    const json::Json* primary = member(candidate, "primary");
    if (primary && primary->is_boolean() && primary->get<bool>()) {
      file = &candidate;
      break;
    }
  }
  const std::string* filename = text_member(*file, "filename");
  if (!filename) return error_from_message("Mod filename is missing.");
  const std::string path = "mods/" + *filename;
  // Separators are refused separately because a relative path may contain them: "sub/a.jar" would
  // otherwise land in a folder below mods. The ending is compared exactly, so "a.JAR" is refused
  // as well.
  if (filename->find_first_of("/\\") != std::string::npos || !is_safe_relative_path(path) || filename->size() < 4 ||
      !filename->ends_with(".jar"))
    return error_from_message("Mod release has an unsafe filename.");
  const json::Json* size = member(*file, "size");
  if (!is_size_within_limit(size)) return error_from_message("Mod download exceeds the size limit.");
  const std::string* url = text_member(*file, "url");
  if (!url) return error_from_message("Mod URL is missing.");
  if (auto checked = check_modrinth_download_url(*url); !checked) return checked.error();
  const json::Json* hashes = member(*file, "hashes");
  const std::string* sha1 = hashes ? text_member(*hashes, "sha1") : nullptr;
  const std::string* sha512 = hashes ? text_member(*hashes, "sha512") : nullptr;
  // The lengths are those of the digests in hex: 20 bytes make 40 digits for SHA-1, 64 bytes make
  // 128 for SHA-512. Both must be there.
  if (!sha1 || !is_hex_text(*sha1, 40) || !sha512 || !is_hex_text(*sha512, 128))
    return error_from_message("Mod checksum is missing.");

  // Starting from a copy keeps any further hashes the release lists; only these two are rewritten.
  json::Json copied = *hashes;
  copied["sha1"] = ascii_lower(*sha1);
  copied["sha512"] = ascii_lower(*sha512);
  json::Json entry = json::Json::object();
  entry["path"] = path;
  entry["hashes"] = std::move(copied);
  entry["downloads"] = json::Json::array({*url});
  entry["fileSize"] = size->get<std::uint64_t>();
  entry["env"] = json::Json{{"client", "required"}, {"server", "unsupported"}};
  return entry;
}

Result<std::vector<std::string>> convert_pack_to_modrinth(const std::vector<std::string>& choices, ImportSource& source,
                                                          const Profile& profile) {
  auto pack = read_curseforge_pack(source);
  if (!pack) return pack.error();
  // Choices belong to mods by position, so equal counts are what make choices[i] speak for mods[i]
  // below. Version and runtime are compared because the releases are picked for the profile's
  // values.
  if (choices.size() != pack->mods.size() || profile.version != pack->minecraft || profile.runtime != pack->runtime)
    return error_from_message("The conversion no longer matches this pack.");
  const auto loader = modrinth_loader_of_runtime(profile.runtime);
  if (!loader) return error_from_message("Unsupported loader.");
  auto client = conversion_http_client();
  if (!client) return client.error();

  std::vector<std::string> notes;
  std::vector<std::string> requested;
  // Every choice is checked before the first request is sent, so a missing one is reported without
  // waiting for the network.
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const std::string& choice = choices[i];
    if (choice == "exclude") {
      notes.push_back(pack->mods[i].name + ": excluded during Modrinth conversion");
    } else if (is_plain_id(choice)) {
      requested.push_back(choice);
    } else {
      return error_from_message("Choose a Modrinth release for " + pack->mods[i].name + " or explicitly exclude it.");
    }
  }

  Conversion conversion(*client, profile.version, *loader);
  for (const auto& version_id : requested)
    if (auto fetched = conversion.fetch_chosen(version_id); !fetched) return fetched.error();
  if (auto resolved = conversion.resolve(requested); !resolved) return resolved.error();

  // Reached with no files when every entry was set to "exclude".
  if (conversion.files.empty()) return error_from_message("Select at least one mod for conversion.");
  auto loader_version = pack_loader_version(source.manifest);
  if (!loader_version) return loader_version.error();

  // Built beside the old manifest, which is still read for the loader version, the name and the
  // overrides folder.
  json::Json index = json::Json::object();
  index["formatVersion"] = json::Json(1u);
  index["game"] = "minecraft";
  index["versionId"] = "converted";
  index["name"] = copy_or_null(source.manifest, "name");
  index["overrides"] = copy_or_null(source.manifest, "overrides");
  // Fabric is listed under "fabric-loader", other loaders under their own name: a Forge pack for
  // 1.20.1 with "forge-47.2.0" gives minecraft 1.20.1 and forge 47.2.0.
  index["dependencies"] =
      json::Json{{"minecraft", profile.version}, {*loader == "fabric" ? "fabric-loader" : *loader, std::move(*loader_version)}};
  index["files"] = std::move(conversion.files);
  source.manifest = std::move(index);
  return notes;
}

}  // namespace velmora
