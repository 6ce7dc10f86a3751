/*
 * Gathers facts about an instance by passing one JSON object through a fixed series of detectors.
 * detect_instance_metadata copies the manifest and hands the copy on by reference; detectors write
 * straight into it, and a later one may replace what an earlier one set, so their order is their
 * precedence. The launcher detectors look for a record in or above the game folder and leave the
 * object alone when none fits. detect_runtime reads such an object and turns its loader key back
 * into a runtime kind.
 */
#include "imports/instance_metadata.h"

#include <set>
#include <vector>

#include "imports/file_rules.h"
#include "platform/file_read.h"
#include "platform/own_attributes.h"
#include "runtime/zip_reader.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"
#include "util/names.h"

namespace velmora {
namespace {

constexpr std::size_t kJsonFileLimit = 16777216;  // 16 MiB
constexpr std::uint64_t kIndexLimit = 2097152;    // 2 MiB of a pack index

// A missing key and an explicit null both become an empty object. A value of any other type comes
// back unchanged, so callers test is_object() before they write a key. The metadata itself must be
// an object already, which detect_instance_metadata ensures.
json::Json& dependencies_of(json::Json& metadata) {
  auto& deps = metadata["dependencies"];
  if (deps.is_null()) deps = json::Json::object();
  return deps;
}

// Replaces a version set by an earlier detector. A null value is stored too, so the key can be
// present without naming a version.
void set_minecraft(json::Json& metadata, json::Json value) {
  auto& deps = dependencies_of(metadata);
  if (deps.is_object()) deps["minecraft"] = std::move(value);
}

// The first present key of the list decides; answers it when present.
const json::Json* first_present(const json::Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return nullptr;
  for (auto key : keys) {
    auto found = object.find(key);
    if (found != object.end()) return &*found;
  }
  return nullptr;
}

// The folder and up to `count - 1` folders above it.
std::vector<std::filesystem::path> folders_up(const std::filesystem::path& start, int count) {
  std::vector<std::filesystem::path> folders;
  std::filesystem::path at = start;
  for (int i = 0; i < count; ++i) {
    folders.push_back(at);
    // The root is its own parent, so without this break it would be listed again until the count
    // ran out. For "/a/b" and 4 the result is "/a/b", "/a", "/".
    if (!at.has_relative_path()) break;
    at = at.parent_path();
  }
  return folders;
}

// An entry fits in one of two ways: its uid equals a whole component of the game folder's path, or
// its gameDirectory resolves to the same folder. An entry without a uid is turned down before
// gameDirectory is looked at.
bool labymod_entry_matches(const json::Json& entry, const std::filesystem::path& game_folder) {
  const std::string* uid = json::text_at(entry, {"uid"});
  if (uid == nullptr || uid->empty()) return false;
  for (const auto& component : game_folder) {
    if (component.native() == *uid) return true;
  }
  const std::string* directory = json::text_at(entry, {"gameDirectory"});
  if (directory == nullptr) return false;
  std::error_code a, b;
  // canonical() resolves links and needs an existing path. The error_code overloads turn a
  // vanished folder into "no match" instead of an exception.
  const auto left = std::filesystem::canonical(*directory, a);
  const auto right = std::filesystem::canonical(game_folder, b);
  return !a && !b && left == right;
}

// Searches the game folder and up to three folders above it, nearest first. A list that is
// unreadable or holds no fitting entry does not end the climb; the first fitting entry does, and
// true tells the caller to skip the remaining detectors.
bool detect_labymod(json::Json& m, const std::filesystem::path& game_folder) {
  for (const auto& folder : folders_up(game_folder, 4)) {
    auto list = read_json_file(folder / "instances.json");
    if (!list) continue;
    const json::Json* instances = json::find_path(*list, {"instances"});
    if (instances == nullptr || !instances->is_array()) continue;
    for (const auto& entry : *instances) {
      if (!labymod_entry_matches(entry, game_folder)) continue;
      const json::Json* name = json::find_path(entry, {"name"});
      // The record's name replaces the manifest's, even when the record has none: the key then
      // holds null.
      m["name"] = name ? *name : json::Json(nullptr);
      m["_client"] = "LabyMod";
      const json::Json* components = json::find_path(entry, {"components"});
      if (components != nullptr && components->is_array()) {
        for (const auto& component : *components) {
          const std::string* uid = json::text_at(component, {"uid"});
          if (uid == nullptr) continue;
          const json::Json* version = json::find_path(component, {"version"});
          // Minecraft is listed as a component beside the loader. Other uids go to
          // set_loader_dependency, which ignores those that name no loader; a uid containing
          // "fabric" with version "0.15.0" sets "fabric-loader" to "0.15.0".
          if (*uid == "net.minecraft") {
            set_minecraft(m, version ? *version : json::Json(nullptr));
          } else {
            std::optional<std::string> text;
            if (version != nullptr && version->is_string()) text = version->get<std::string>();
            set_loader_dependency(m, *uid, text);
          }
        }
      }
      if (const std::string* loader = json::text_at(entry, {"labyModLoader"})) set_loader_dependency(m, *loader, std::nullopt);
      return true;
    }
  }
  return false;
}

// Several profiles can point at the same folder, so all matches in the nearest list that has any
// are collected and a fact is taken only where they agree. The climb covers the game folder and up
// to four folders above it.
void detect_norisk(json::Json& m, const std::filesystem::path& game_folder) {
  for (const auto& folder : folders_up(game_folder, 5)) {
    auto list = read_json_file(folder / "profiles.json");
    // The migrated list is consulted only when the current one does not read, so the two are never
    // merged.
    if (!list) list = read_json_file(folder / "profiles.json.migrated");
    if (!list) continue;
    const json::Json* profiles = list->is_array() ? &*list : json::find_path(*list, {"profiles"});
    if (profiles == nullptr || !profiles->is_array()) continue;
    std::vector<const json::Json*> matched;
    for (const auto& profile : *profiles) {
      if (profile_matches_folder(profile, folder, game_folder)) matched.push_back(&profile);
    }
    if (matched.empty()) continue;
    m["_client"] = "NoRisk";
    // The sets collapse equal values, so a size of 1 means agreement. Two profiles with versions
    // 1.20.1 and 1.21 but both with loader "fabric" leave version and name untouched and still set
    // the loader.
    std::set<std::string> versions, loaders;
    for (const auto* profile : matched) {
      if (const std::string* v = json::text_at(*profile, {"game_version"})) versions.insert(*v);
      if (const std::string* l = json::text_at(*profile, {"loader"})) loaders.insert(*l);
    }
    if (versions.size() == 1) {
      set_minecraft(m, *versions.begin());
      const json::Json* name = json::find_path(*matched.front(), {"name"});
      m["name"] = name ? *name : json::Json(nullptr);
    }
    if (loaders.size() == 1) set_loader_dependency(m, *loaders.begin(), std::nullopt);
    return;
  }
}

// Reads the index of a base pack lying directly in the game folder; any piece that is missing, too
// large or malformed ends the attempt with the object unchanged.
void detect_lunar(json::Json& m, const std::filesystem::path& game_folder) {
  const auto pack = game_folder / "base-modpack.mrpack";
  auto attributes = platform::own_attributes(pack);
  if (!attributes || attributes->kind != platform::PathKind::regular || attributes->size >= kSourceFileLimit) return;
  auto archive = ZipReader::open(pack);
  if (!archive) return;
  auto index = find_zip_entry(*archive, "modrinth.index.json");
  if (!index) return;
  auto bytes = read_zip_entry(*archive, *index, kIndexLimit, nullptr);
  if (!bytes) return;
  auto parsed = json::parse_value(*bytes);
  if (!parsed) return;
  // The pack only fills a gap: a version or loader found earlier has already created
  // `dependencies`, and then the pack's own are not merged in.
  if (!m.contains("dependencies")) {
    const json::Json* deps = json::find_path(*parsed, {"dependencies"});
    m["dependencies"] = deps ? *deps : json::Json(nullptr);
  }
  // Set even when the dependencies were kept, so it replaces a client name written by an earlier
  // detector.
  m["_client"] = "Lunar";
}

}  // namespace

std::optional<json::Json> read_json_file(const std::filesystem::path& path) {
  auto attributes = platform::own_attributes(path);
  // Looking at the attributes first keeps a pipe or folder from being opened. The limit is passed
  // to the read as well, because the file can grow between the two calls.
  if (!attributes || attributes->kind != platform::PathKind::regular || attributes->size > kJsonFileLimit) return std::nullopt;
  auto bytes = read_whole_file(path, kJsonFileLimit);
  if (!bytes) return std::nullopt;
  auto parsed = json::parse_value(*bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<std::string> runtime_of_loader_text(std::string_view loader) {
  const std::string lower = ascii_lower(loader);
  // This test must come before the one for "forge", which is part of "neoforge": "NeoForge-21.1"
  // would otherwise count as Forge. "vanilla" has to be the whole text.
  if (lower.find("neoforge") != std::string::npos) return "neoforge";
  if (lower.find("fabric") != std::string::npos) return "fabric-standalone";
  if (lower.find("forge") != std::string::npos) return "forge";
  if (lower == "vanilla") return "vanilla";
  return std::nullopt;
}

// Translates the runtime kind into the dependency key, where "fabric-standalone" becomes
// "fabric-loader". An earlier value of the same key is replaced, but another loader's key stays,
// so an object can name two loaders; detect_runtime then decides by its own order.
void set_loader_dependency(json::Json& metadata, std::string_view loader, const std::optional<std::string>& version) {
  const auto kind = runtime_of_loader_text(loader);
  if (!kind || *kind == "vanilla") return;
  const std::string key = *kind == "fabric-standalone" ? "fabric-loader" : *kind;
  auto& deps = dependencies_of(metadata);
  // A `dependencies` value of another type cannot take keys; it is left as it is.
  if (deps.is_object()) deps[key] = version ? *version : std::string("*");
}

json::Json detect_instance_metadata(const std::filesystem::path& game_folder, const json::Json& manifest) {
  json::Json m = manifest.is_object() ? manifest : json::Json::object();
  // 1. A CurseForge instance record.
  if (const json::Json* base = json::find_path(m, {"baseModLoader"}); base && base->is_object() && base->contains("name")) {
    // The name only selects the loader; the version comes from the separate fields, forgeVersion
    // first. A name that is not text becomes "", which sets no loader, though the client is still
    // recorded.
    const std::string* name = json::text_at(*base, {"name"});
    std::optional<std::string> version;
    if (const std::string* forge = json::text_at(*base, {"forgeVersion"})) version = *forge;
    else if (const std::string* fabric = json::text_at(*base, {"fabricVersion"})) version = *fabric;
    set_loader_dependency(m, name ? *name : std::string(), version);
    m["_client"] = "CurseForge";
  }
  // 2. Minecraft version keys.
  if (const json::Json* v = first_present(m, {"gameVersion", "game_version", "minecraftVersion", "minecraft_version"});
      v && v->is_string())
    set_minecraft(m, *v);
  // 3. Loader keys.
  if (const json::Json* l = first_present(m, {"loader", "modloader"}); l && l->is_string())
    set_loader_dependency(m, l->get_ref<const std::string&>(), std::nullopt);
  // 4. LabyMod; a match decides alone.
  if (detect_labymod(m, game_folder)) return m;
  // 5. NoRisk, 6. Lunar.
  detect_norisk(m, game_folder);
  detect_lunar(m, game_folder);
  return m;
}

// Only the presence of a loader key counts, not its value, and Fabric is preferred over NeoForge
// and NeoForge over Forge. With no such key the first entry of minecraft.modLoaders is used, so an
// id "forge-47.2.0" gives "forge"; a top-level `loader` is consulted only when that entry has no
// id.
std::optional<std::string> detect_runtime(const json::Json& m) {
  if (const json::Json* deps = json::find_path(m, {"dependencies"}); deps && deps->is_object()) {
    if (deps->contains("fabric-loader")) return "fabric-standalone";
    if (deps->contains("neoforge")) return "neoforge";
    if (deps->contains("forge")) return "forge";
  }
  const json::Json* loader = nullptr;
  if (m.is_object()) {
    if (const json::Json* loaders = json::find_path(m, {"minecraft", "modLoaders"}); loaders && loaders->is_array() &&
        !loaders->empty() && (*loaders)[0].is_object() && (*loaders)[0].contains("id"))
      loader = &(*loaders)[0]["id"];
    else if (auto found = m.find("loader"); found != m.end())
      loader = &*found;
  }
  if (loader != nullptr && loader->is_string()) return runtime_of_loader_text(loader->get_ref<const std::string&>());
  return std::nullopt;
}

// Compares path components as text without touching the disk, so links are not resolved. The
// relative path is checked first, which keeps a record from naming a folder outside the profiles
// folder.
bool profile_matches_folder(const json::Json& profile, const std::filesystem::path& list_folder,
                            const std::filesystem::path& game_folder) {
  const std::string* path = json::text_at(profile, {"path"});
  if (path == nullptr || !is_safe_relative_path(*path)) return false;
  const std::filesystem::path candidate = list_folder / "data" / "profiles" / *path;
  std::vector<std::string> a, b;
  for (const auto& c : candidate) {
    // A trailing slash yields an empty last component; dropping it makes "/x/abc/" equal to
    // "/x/abc".
    if (!c.empty()) a.push_back(c.native());
  }
  for (const auto& c : game_folder) {
    if (!c.empty()) b.push_back(c.native());
  }
  return a == b;
}

}  // namespace velmora
