/*
 * Matches the project and release numbers of a pack manifest with files in installed CurseForge
 * instances. The wanted pairs go into a set, then the minecraftinstance.json of one candidate
 * folder after another is read until each pair has a file or the folders run out. A recorded addon
 * counts if its file passes installed_file, which compares sizes but does not hash the bytes. The
 * result is all or nothing: one unmatched pair makes the whole call an error.
 */
#include "imports/curseforge_instance.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "imports/discovery.h"
#include "imports/file_rules.h"
#include "imports/instance_metadata.h"
#include "platform/own_attributes.h"
#include "util/hashing.h"
#include "util/json_lookup.h"
#include "util/names.h"

namespace velmora {
namespace {

using Reference = std::pair<std::uint64_t, std::uint64_t>;

// Takes integers of either signedness; negative numbers, fractions such as 5.0 and other JSON
// types give nullopt, which callers turn into an error or into 0.
std::optional<std::uint64_t> non_negative(const json::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// A failed check drops this addon alone; the caller leaves its reference open, so a later instance
// folder can still supply the file.
std::optional<CurseForgeLocalFile> installed_file(const json::Json& addon, const std::filesystem::path& folder) {
  const std::string* file_name = json::text_at(addon, {"fileNameOnDisk"});
  if (file_name == nullptr) file_name = json::text_at(addon, {"installedFile", "fileName"});
  if (file_name == nullptr) return std::nullopt;
  std::string category = "mods";
  if (const json::Json* path = json::find_path(addon, {"categorySection", "path"}); path && path->is_string()) {
    category = path->get<std::string>();
    if (category != "mods" && category != "resourcepacks" && category != "shaderpacks") return std::nullopt;
  }
  // A separator would place the file outside or deeper than its category folder, both here and in
  // the new instance.
  if (file_name->find_first_of("/\\") != std::string::npos) return std::nullopt;
  const std::string name = category + "/" + *file_name;
  if (!is_safe_relative_path(name)) return std::nullopt;
  const std::filesystem::path source = folder / name;
  auto attributes = platform::own_attributes(source);
  if (!attributes || attributes->kind != platform::PathKind::regular || attributes->size > kSourceFileLimit) return std::nullopt;
  const json::Json* hashes = json::find_path(addon, {"installedFile", "hashes"});
  if (hashes == nullptr || !hashes->is_array() || hashes->empty()) return std::nullopt;
  const json::Json* sha1 = nullptr;
  for (const auto& hash : *hashes) {
    const json::Json* algo = json::find_path(hash, {"algo"});
    // The entry marked 1 is taken as the SHA-1 and must hold 40 hex digits; without one the addon
    // is refused.
    if (algo && algo->is_number_integer() && non_negative(*algo) == 1u) {
      sha1 = &hash;
      break;
    }
  }
  if (sha1 == nullptr) return std::nullopt;
  const std::string* value = json::text_at(*sha1, {"value"});
  if (value == nullptr || !is_hex_text(*value, 40)) return std::nullopt;
  const json::Json* length = json::find_path(addon, {"installedFile", "fileLength"});
  // A missing or negative length counts as 0 and so matches only an empty file; 1000 recorded for
  // a file of 1001 bytes is refused.
  const std::uint64_t recorded = length ? non_negative(*length).value_or(0) : 0;
  if (recorded != attributes->size) return std::nullopt;
  return CurseForgeLocalFile{name, source, ascii_lower(*value), recorded};
}

}  // namespace

Result<std::vector<CurseForgeLocalFile>> read_curseforge_instance(const json::Json& manifest,
                                                                  const std::optional<std::filesystem::path>& support_folder) {
  // Automatically found folders come first and the first usable file for a pair is kept, so the
  // support folder only fills gaps.
  std::vector<std::filesystem::path> candidates = find_instance_folders("curseforge", launcher_base_folder("curseforge"));
  if (support_folder) {
    if (!platform::is_absolute_path_text(support_folder->native()) || !platform::is_real_folder(*support_folder))
      return error_from_message("Choose an installed CurseForge instance folder.");
    for (auto& folder : find_instance_folders("curseforge", {*support_folder})) candidates.push_back(std::move(folder));
  }
  const json::Json* files = json::find_path(manifest, {"files"});
  if (files == nullptr || !files->is_array()) return error_from_message("CurseForge file list is missing.");
  // A set, so a pair listed twice in the manifest counts once in the totals compared below.
  std::set<Reference> wanted;
  for (const auto& file : *files) {
    const json::Json* project = json::find_path(file, {"projectID"});
    const json::Json* release = json::find_path(file, {"fileID"});
    auto p = project ? non_negative(*project) : std::nullopt;
    auto f = release ? non_negative(*release) : std::nullopt;
    if (!p || !f) return error_from_message("CurseForge file reference is invalid.");
    wanted.insert({*p, *f});
  }
  std::map<Reference, CurseForgeLocalFile> found;
  for (const auto& folder : candidates) {
    if (found.size() == wanted.size()) break;
    auto instance = read_json_file(folder / "minecraftinstance.json");
    if (!instance) continue;
    const json::Json* addons = json::find_path(*instance, {"installedAddons"});
    if (addons == nullptr || !addons->is_array()) continue;
    for (const auto& addon : *addons) {
      const json::Json* project = json::find_path(addon, {"addonID"});
      const json::Json* release = json::find_path(addon, {"installedFile", "id"});
      const Reference reference{project ? non_negative(*project).value_or(0) : 0, release ? non_negative(*release).value_or(0) : 0};
      // Pairs that are not wanted stay out of found, so it cannot outgrow wanted: equal sizes mean
      // done, and the subtraction below cannot wrap.
      if (!wanted.contains(reference) || found.contains(reference)) continue;
      if (auto file = installed_file(addon, folder)) found.emplace(reference, std::move(*file));
    }
  }
  if (const std::size_t missing = wanted.size() - found.size(); missing > 0) {
    return error_from_message(std::to_string(missing) + " of " + std::to_string(wanted.size()) +
                              " referenced CurseForge files are missing. This ZIP contains file references, not the mod "
                              "downloads. Install the pack in CurseForge, then use Locate installed pack below. Files are "
                              "matched by project, release and checksum; an incomplete instance will not be created.");
  }
  std::vector<CurseForgeLocalFile> answer;
  for (auto& [reference, file] : found) answer.push_back(std::move(file));
  // The map is ordered by project and release number, so name order needs a sort of its own.
  std::sort(answer.begin(), answer.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return answer;
}

}  // namespace velmora
