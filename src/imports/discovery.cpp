/*
 * Finds game instances of known launchers on disk and describes them. discover_imports starts from
 * a given folder or from launcher_base_folder, lets find_instance_folders search there for folders
 * that look like a game folder, and has describe read the name, version and runtime of each. Where
 * to look comes from one fixed table keyed by launcher id. Folders that are absent or cannot be
 * opened add nothing, so an empty list is a normal answer, not an error.
 */
#include "imports/discovery.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "imports/instance_metadata.h"
#include "platform/known_folders.h"
#include "platform/own_attributes.h"
#include "util/json_lookup.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// installs are tried below each base folder, such as the home folder, and instance_folders below
// each install found. Both may span several levels, as in "data/profiles".
struct Launcher {
  std::string_view id;
  std::string_view display;
  std::vector<std::string_view> installs;
  std::vector<std::string_view> instance_folders;
};

const std::vector<std::string_view> kDefaultInstanceFolders = {"instances", "profiles", "game", "minecraft", ".minecraft"};

const std::vector<Launcher>& launchers() {
  static const std::vector<Launcher> table = {
      {"laby", "LabyMod", {"LabyMod", "Laby Launcher", "labymod"}, {"instances"}},
      {"dawn", "Dawn", {".dawn", "Dawn", "DawnClient"}, kDefaultInstanceFolders},
      {"lunar", "Lunar", {".lunarclient", "lunarclient"}, {"profiles"}},
      {"norisk",
       "NoRisk",
       {"NoRiskClientV3", "norisk", ".norisk", "gg.norisk.NoRiskClientLauncherV3"},
       {"data/profiles", "profiles", "instances"}},
      {"modrinth", "Modrinth", {"ModrinthApp", "Modrinth", "com.modrinth.theseus"}, {"profiles", "instances"}},
      {"oneclient", "OneClient", {".oneclient", "OneClient", "oneclient"}, kDefaultInstanceFolders},
      {"minecraft", "Minecraft", {".minecraft", "Minecraft/.minecraft"}, kDefaultInstanceFolders},
      {"curseforge", "CurseForge", {"CurseForge", "curseforge/minecraft"}, {"Instances", "Minecraft/Instances", "minecraft/Instances"}},
  };
  return table;
}

// The pointer stays valid, since the table is a static that does not change once built.
const Launcher* launcher_of(std::string_view id) {
  for (const auto& launcher : launchers()) {
    if (launcher.id == id) return &launcher;
  }
  return nullptr;
}

// Joins a name (which may hold "/") to a folder as text.
std::filesystem::path join(const std::filesystem::path& folder, std::string_view name) {
  std::string text = folder.native();
  if (!text.empty() && text.back() != platform::kPathSeparator) text += platform::kPathSeparator;
  text += name;
  return text;
}

// Keeps the first of paths whose texts are equal after Unicode lower-casing.
void drop_case_repeats(std::vector<std::filesystem::path>& paths) {
  std::set<std::string> seen;
  std::vector<std::filesystem::path> kept;
  for (auto& path : paths) {
    if (seen.insert(to_lower_full(decode_utf8_lossy(path.native()))).second) kept.push_back(std::move(path));
  }
  paths = std::move(kept);
}

// Covers instances that keep their game files one level down; the outer folder is the one
// reported, and describe finds the inner one again.
bool nested_game_folder(const std::filesystem::path& folder) {
  for (std::string_view inner : {"overlay", "minecraft", ".minecraft"}) {
    if (is_game_folder(join(folder, inner))) return true;
  }
  return false;
}

std::optional<std::string> last_component_text(const std::filesystem::path& folder) {
  const std::string name = folder.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

DiscoveredInstance describe(const Launcher& launcher, const std::filesystem::path& folder) {
  std::filesystem::path game = folder;
  // The first match in this order supplies the metadata, while the reported path still names the
  // outer folder; without a match the folder itself is used.
  for (std::string_view inner : {".minecraft", "minecraft", "overlay"}) {
    if (is_game_folder(join(folder, inner))) {
      game = join(folder, inner);
      break;
    }
  }
  json::Json manifest = nullptr;
  // The first file that can be read wins and later ones are not merged in; if there is none,
  // manifest stays null.
  for (std::string_view name : {"manifest.json", "minecraftinstance.json", "profile.json", "instance.json"}) {
    if (auto found = read_json_file(join(game, name))) {
      manifest = std::move(*found);
      break;
    }
  }
  const json::Json meta = detect_instance_metadata(game, manifest);
  DiscoveredInstance record;
  const json::Json* version = json::find_path(meta, {"dependencies", "minecraft"});
  // The next key is tried only when the earlier one is absent: a value that is present but not a
  // string leaves the version unset.
  if (version == nullptr) version = json::find_path(meta, {"minecraft", "version"});
  if (version == nullptr) version = json::find_path(meta, {"gameVersion"});
  if (version != nullptr && version->is_string()) record.version = version->get<std::string>();
  record.runtime = detect_runtime(meta);
  // An empty name counts as missing; then the folder's own name is used, or "Instance" if that is
  // empty or not valid UTF-8.
  if (const std::string* name = json::text_at(meta, {"name"}); name && !name->empty()) record.name = *name;
  else record.name = last_component_text(folder).value_or("Instance");
  record.path = decode_utf8_lossy(folder.native());
  record.client = std::string(launcher.display);
  return record;
}

}  // namespace

bool is_import_source_id(std::string_view id) { return launcher_of(id) != nullptr; }

std::string launcher_display_name(std::string_view id) {
  const Launcher* launcher = launcher_of(id);
  return std::string(launcher ? launcher->display : "Minecraft");
}

// One sign is enough: options.txt or one of the listed folders. Without this test the search would
// report every folder it visits.
bool is_game_folder(const std::filesystem::path& folder) {
  if (!platform::is_real_folder(folder)) return false;
  if (platform::followed_file_size(join(folder, "options.txt"))) return true;
  for (std::string_view name : {"mods", "custom_mods", "config", "resourcepacks", "shaderpacks"}) {
    if (platform::is_real_folder(join(folder, name))) return true;
  }
  return false;
}

// The cap of 256 applies while reading, so the sort orders what was gathered and does not choose
// it.
std::vector<std::filesystem::path> list_subfolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (found.size() < 256) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    // A view into the entry, which the next readdir may overwrite, so the path below is built from
    // a copy.
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const auto path = folder / std::string(name);
    if (platform::is_real_folder(path)) found.push_back(path);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.filename().native() < b.filename().native(); });
  return found;
}

std::vector<std::filesystem::path> launcher_base_folder(std::string_view id) {
  std::vector<std::filesystem::path> candidates;
  const Launcher* launcher = launcher_of(id);
  if (launcher == nullptr) return candidates;
  auto home = platform::home_folder();
  auto roaming = platform::roaming_app_data_folder();
  auto local = platform::local_app_data_folder();
  std::vector<std::filesystem::path> bases;
  for (auto* base : {&home, &roaming, &local}) {
    if (*base) bases.push_back(**base);
  }
  // In place of other drives: installed sandboxed applications keep their data in folders of their own.
  if (home) {
    for (auto& folder : platform::sandboxed_app_folders(*home)) bases.push_back(std::move(folder));
  }
  for (const auto& base : bases) {
    for (auto name : launcher->installs) candidates.push_back(join(base, name));
  }
  // Absent folders must go before repeats: where just "oneclient" exists on a case-sensitive disk,
  // dropping repeats first would keep the absent "OneClient" and lose the real one.
  std::erase_if(candidates, [](const auto& path) { return !platform::is_real_folder(path); });
  drop_case_repeats(candidates);
  return candidates;
}

std::vector<std::filesystem::path> find_instance_folders(std::string_view id, const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> found;
  const Launcher* launcher = launcher_of(id);
  if (launcher == nullptr) return found;
  for (const auto& root : folders) {
    // The root may itself be an instance, as when one is chosen directly.
    if (is_game_folder(root)) found.push_back(root);
    for (auto sub : launcher->instance_folders) {
      const auto holder = join(root, sub);
      if (!platform::is_real_folder(holder)) continue;
      if (is_game_folder(holder)) found.push_back(holder);
      for (const auto& entry : list_subfolders(holder)) {
        // A match ends the descent, so folders inside an instance are not listed as further
        // instances; otherwise one more level is searched.
        if (is_game_folder(entry) || nested_game_folder(entry)) {
          found.push_back(entry);
          continue;
        }
        for (const auto& inner : list_subfolders(entry)) {
          if (is_game_folder(inner) || is_game_folder(join(inner, ".minecraft"))) found.push_back(inner);
        }
      }
    }
  }
  // Table entries that differ in case can reach the same folder twice; repeats go first so that
  // they do not use up the 256 places.
  drop_case_repeats(found);
  if (found.size() > 256) found.resize(256);
  return found;
}

Result<std::vector<DiscoveredInstance>> discover_imports(std::string_view client, const std::optional<std::string>& path) {
  const Launcher* launcher = launcher_of(client);
  if (launcher == nullptr) return error_from_message("Unknown import source.");
  std::vector<std::filesystem::path> search;
  // A given path replaces the automatic search instead of adding to it.
  if (path) {
    if (!platform::is_absolute_path_text(*path) || !platform::is_real_folder(*path))
      return error_from_message("Choose the real client or instance directory.");
    search.push_back(*path);
  } else {
    search = launcher_base_folder(client);
  }
  std::vector<DiscoveredInstance> records;
  for (const auto& folder : find_instance_folders(client, search)) records.push_back(describe(*launcher, folder));
  // Stable, so instances whose names differ only in case keep the order in which they were found.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return to_lower_full(a.name) < to_lower_full(b.name); });
  return records;
}

}  // namespace velmora
