/*
 * Works out which new instance could run each release of a project. The project and its releases
 * are fetched, the launcher's runtime status is sorted and narrowed to the caller's wishes, and
 * plan_new_instance pairs each release with the first Minecraft version and runtime that pass the
 * shared compatibility check. Releases without a match stay in the list with a reason and a null
 * profile. modrinth_new_instance_plan then picks a single entry from that list.
 */
#include "modrinth/new_instance_plan.h"

#include <algorithm>

#include "core/profile.h"
#include "modrinth/compatibility.h"
#include "modrinth/content_rules.h"
#include "modrinth/lookups.h"
#include "util/unicode.h"
#include "util/versions.h"

namespace velmora {
namespace {

constexpr std::string_view kNoCombination = "No supported Minecraft version and loader for this release.";

// The order is the order of preference: for a mod, Fabric is tried before NeoForge and Forge on
// the same Minecraft version. An unknown type gets no candidates, so none of its releases finds a
// profile.
std::vector<std::string> candidates_for(std::string_view project_type) {
  if (project_type == "mod" || project_type == "modpack") return {"fabric-standalone", "neoforge", "forge"};
  if (project_type == "shader") return {"fabric-standalone"};
  if (project_type == "datapack" || project_type == "resourcepack") return {"vanilla"};
  return {};
}

bool runtime_ready(const VersionAvailability& entry, std::string_view runtime) {
  return std::any_of(entry.runtimes.begin(), entry.runtimes.end(),
                     [&](const LoaderAvailability& r) { return r.runtime == runtime && r.ready; });
}

bool is_control(std::uint32_t code) { return code <= 0x1F || (code >= 0x7F && code <= 0x9F); }

// The profile alone decides the verdict, which keeps "compatible" and a non-null "profile" in
// step; modrinth_new_instance_plan relies on that.
json::OrderedJson plan_entry(const Version& release, const std::optional<Profile>& profile) {
  json::OrderedJson entry = release_choice(release, profile ? Status() : Status(error_from_message(kNoCombination)));
  entry["profile"] = profile ? profile_to_ordered_json(*profile) : json::OrderedJson(nullptr);
  return entry;
}

}  // namespace

// Walks the title as UTF-8 and counts kept characters, not bytes, so 24 characters may take up to
// 96 bytes. Dropped control characters do not use up the count, but leading spaces do, as trimming
// comes last. The result can be empty.
std::string new_instance_name(std::string_view title) {
  std::string kept;
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < title.size() && count < 24) {
    const auto lead = static_cast<unsigned char>(title[i]);
    // The lead byte gives the length of the sequence; a stray continuation or invalid byte is
    // taken as one byte, so the loop still advances.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off at the end of the title is shortened here, which keeps the read of
    // title[i + 1] below in range.
    length = std::min(length, title.size() - i);
    std::uint32_t code = lead;
    // Only two-byte sequences need decoding, because U+0080 to U+009F are encoded that way: C2 85
    // gives 0x85 and is dropped. Longer sequences have lead bytes from 0xE0 up, which already lie
    // outside the control ranges.
    if (length == 2) code = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(title[i + 1]) & 0x3F);
    if (!is_control(code)) {
      kept.append(title.substr(i, length));
      ++count;
    }
    i += length;
  }
  return trim_unicode_whitespace(kept);
}

// A runtime without a Modrinth loader yields no value, which never equals the wrapped loader name,
// so such runtimes are dropped.
std::vector<LoaderAvailability> keep_versions_for_loader(const std::vector<LoaderAvailability>& runtimes,
                                                         std::string_view loader) {
  std::vector<LoaderAvailability> kept;
  for (const auto& runtime : runtimes)
    if (modrinth_loader_of_runtime(runtime.runtime) == std::optional<std::string>(std::string(loader)))
      kept.push_back(runtime);
  return kept;
}

// The Minecraft version outranks the runtime preference. If a mod release lists 1.21.1 and 1.20.1,
// with only NeoForge ready on the first and Fabric on the second, NeoForge on 1.21.1 is tried
// first; Fabric on 1.20.1 gets its turn only if the release does not list NeoForge's loader.
std::vector<json::OrderedJson> plan_new_instance(const std::vector<Version>& releases, const Project& project,
                                                 const std::vector<VersionAvailability>& status) {
  const auto candidates = candidates_for(project.project_type);
  const std::string name = new_instance_name(project.title);
  std::vector<json::OrderedJson> plans;
  plans.reserve(releases.size());
  for (const auto& release : releases) {
    std::optional<Profile> choice;
    for (const auto& entry : status) {
      // The break further down leaves only the candidate loop; this one stops the search through
      // the older versions.
      if (choice) break;
      if (std::find(release.game_versions.begin(), release.game_versions.end(), entry.version) ==
          release.game_versions.end())
        continue;
      for (const auto& runtime : candidates) {
        if (!runtime_ready(entry, runtime)) continue;
        Profile profile;
        profile.id = "new";
        profile.name = name;
        profile.version = entry.version;
        profile.runtime = runtime;
        profile.memory = 5;
        // A ready runtime is not enough, since the release may list another loader; a failed check
        // moves on to the next candidate. The check reads only the version and runtime of this
        // draft profile.
        if (check_release_compatibility(project, release, profile)) {
          choice = std::move(profile);
          break;
        }
      }
    }
    plans.push_back(plan_entry(release, choice));
  }
  return plans;
}

Result<json::OrderedJson> fetch_new_instance_versions(const ContentManager& manager,
                                                      const std::filesystem::path& runtimes,
                                                      const PlanRequest& request) {
  auto project = fetch_modrinth_project(manager, request.projectId);
  if (!project) return project.error();
  // The override must come before planning: the type stored here selects the candidates, the
  // loader the releases must list, and whether the loader wish below applies.
  if (request.projectType == "datapack") project->project_type = "datapack";

  // No game_versions filter is sent, so releases for other Minecraft versions stay in the list and
  // are shown as incompatible. The id comes from the fetched project, as the request may have held
  // a slug.
  auto document = modrinth_get(manager, "/project/" + project->id + "/version", {{"include_changelog", "false"}});
  if (!document) return document.error();
  auto releases = read_version_list(*document);
  if (!releases) return error_from_message("Invalid Modrinth versions.");
  sort_newest_first(*releases);
  // Cutting after the sort drops the oldest releases.
  if (releases->size() > kPlannedReleases) releases->resize(kPlannedReleases);

  auto status = runtime_status_list(runtimes);
  // plan_new_instance takes the first match, so this newest-first order is what makes it choose
  // the newest Minecraft version.
  std::stable_sort(status.begin(), status.end(), [](const VersionAvailability& a, const VersionAvailability& b) {
    return version_is_newer(a.version, b.version);
  });
  const std::string game_version = request.gameVersion.value_or("");
  if (!game_version.empty())
    std::erase_if(status, [&](const VersionAvailability& v) { return v.version != game_version; });
  const std::string loader = request.loader.value_or("");
  // Other content types ignore the loader wish, because their releases are not matched by the
  // runtime's loader.
  if (!loader.empty() && loader != "instance" &&
      (project->project_type == "mod" || project->project_type == "modpack")) {
    for (auto& entry : status) entry.runtimes = keep_versions_for_loader(entry.runtimes, loader);
  }

  json::OrderedJson list = json::OrderedJson::array();
  for (auto& plan : plan_new_instance(*releases, *project, status)) list.push_back(std::move(plan));
  return list;
}

Result<json::OrderedJson> modrinth_new_instance_plan(const ContentManager& manager,
                                                     const std::filesystem::path& runtimes,
                                                     const PlanRequest& request,
                                                     const std::optional<std::string>& versionId) {
  auto list = fetch_new_instance_versions(manager, runtimes, request);
  if (!list) return list.error();
  const std::string game_version = request.gameVersion.value_or("");
  for (const auto& entry : *list) {
    // This test must stay ahead of the game version test: incompatible entries have a null
    // profile, with no version to read.
    if (!entry["compatible"].get<bool>()) continue;
    if (versionId && entry["id"] != *versionId) continue;
    if (!game_version.empty() && entry["profile"]["version"] != game_version) continue;
    // The list is newest first, so this is the newest release that fits. A versionId beyond the
    // 500 planned releases is not found and ends in the error below.
    return entry;
  }
  return error_from_message(kNoPlanText);
}

}  // namespace velmora
