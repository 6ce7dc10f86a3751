/*
 * Plans an install by walking from the requested project through its required dependencies with an
 * explicit stack. One pass of the loop settles a project, its release and its file, tests them
 * against the index and the limits, and pushes what that release requires. Incompatible projects
 * are only gathered during the walk; they and filename clashes are judged afterwards, when the
 * whole plan is known. The first failure discards the plan, and nothing is written to disk or to
 * the index here.
 */
#include "content/release_plan.h"

#include <algorithm>
#include <set>

#include "content/content_files.h"
#include "modrinth/batch_lookups.h"
#include "modrinth/compatibility.h"
#include "modrinth/content_rules.h"
#include "modrinth/lookups.h"
#include "util/hashing.h"
#include "util/names.h"

namespace velmora {
namespace {

// One project still to be visited. The dependency flag separates what the caller asked for from
// what a release pulled in: only the former may restore a removed project or leave a disabled one
// disabled.
struct WorkItem {
  std::string project_id;
  std::optional<std::string> version_id;
  bool dependency = false;
};

Error fail(std::string text) { return Error{std::move(text)}; }

// Any type other than mod and modpack, shaders and resource packs included, is expected as a zip.
std::string wanted_extension(std::string_view type) {
  if (type == "mod") return ".jar";
  if (type == "modpack") return ".mrpack";
  return ".zip";
}

Result<RemoteFile> choose_file(const Project& project, const Version& release) {
  const std::string extension = wanted_extension(project.project_type);
  const RemoteFile* chosen = nullptr;
  for (const auto& file : release.files) {
    if (!is_safe_content_filename(file.filename) || !ascii_lower(file.filename).ends_with(extension)) continue;
    // A primary file is kept against later non-primary ones; otherwise the later match wins. Of
    // a.jar, b.jar (primary) and c.jar the result is b.jar; with no primary at all it would be
    // c.jar.
    if (chosen && chosen->primary && !file.primary) continue;
    chosen = &file;
  }
  if (!chosen) return fail("The release has no supported content file.");
  return *chosen;
}

const RemovedDependency* find_removed(const Index& index, std::string_view project_id) {
  for (const auto& r : index.removed_dependencies)
    if (r.project_id == project_id) return &r;
  return nullptr;
}

}  // namespace

Result<std::string> fetch_dependency_version(const ContentManager& manager, std::string_view release_id) {
  auto release = fetch_modrinth_version(manager, release_id);
  if (!release) return release.error();
  return release->project_id;
}

Result<std::optional<Version>> first_compatible_release(const ContentManager& manager, const Project& project,
                                                       const Profile& profile) {
  auto releases = fetch_modrinth_release_list(manager, project.id, profile.version);
  if (!releases) return releases.error();
  for (auto& release : *releases)
    if (check_release_compatibility(project, release, profile)) return std::optional<Version>(std::move(release));
  // Finding no match is a success with an empty optional; an error is kept for a list that could
  // not be fetched. The caller words the two differently.
  return std::optional<Version>();
}

Result<ReleasePlan> resolve_release(const ContentManager& manager, const Profile& profile, const Index& index,
                                    const ReleaseRequest& request, const KnownRecords* known) {
  std::vector<WorkItem> stack{{request.project_id, request.version_id, false}};
  // Tested only after the loop, because a conflicting project may join the plan later than the
  // release that rules it out.
  std::set<std::string> incompatible;
  std::uint64_t total = 0;
  ReleasePlan plan;

  while (!stack.empty()) {
    WorkItem item = std::move(stack.back());
    stack.pop_back();

    auto project = known_or_fetched_project(manager, known, item.project_id);
    if (!project) return project.error();
    const Project& p = *project;
    // The item may carry a slug, so all later comparisons with the index and the plan use the id
    // from the response.
    if (!is_modrinth_id(p.id)) return fail("Invalid Modrinth project response.");
    // Skipped projects are no error, so the plan lacks them and is even empty when the requested
    // project itself is no pack. The id of a skipped dependency still stays in dependsOn of the
    // pack that required it.
    if (request.packs_only && !is_pack_content_type(p.project_type)) continue;
    if (auto supported = check_content_type_supported(p.project_type, profile.runtime); !supported)
      return supported.error();

    // A removed project comes back only on an explicit request and only at the release it was
    // removed with; a request without a version is given that release.
    const RemovedDependency* removed = find_removed(index, p.id);
    if (removed) {
      if (item.version_id && *item.version_id != removed->version_id)
        return fail("Restore the bundled " + p.title + " version using Install before choosing another version.");
      if (item.dependency) return fail(p.title + " was removed. Install it explicitly in Mods & more first.");
      if (!item.version_id) item.version_id = removed->version_id;
    }
    const Installed* existing = find_entry(index.entries, p.id);
    // An installed dependency without a pinned release keeps its current one, so installing
    // something else does not upgrade it.
    if (!item.version_id && item.dependency && existing) item.version_id = existing->versionId;

    Version release;
    if (item.version_id) {
      auto fetched = known_or_fetched_version(manager, known, *item.version_id);
      if (!fetched) return fetched.error();
      release = std::move(*fetched);
    } else {
      auto first = first_compatible_release(manager, p, profile);
      if (!first) return first.error();
      if (!*first) return fail(p.title + " has no compatible version for Minecraft " + profile.version + ".");
      release = std::move(**first);
    }
    // Releases named by id have not been through the compatible-release search, so this test has
    // to cover them too.
    if (auto compatible = check_release_compatibility(p, release, profile); !compatible) return compatible.error();
    if (!is_modrinth_id(release.id)) return fail("Invalid Modrinth version response.");

    // Shared and circular dependencies end here: a project already planned at the same release is
    // skipped together with its dependencies, which keeps the walk finite. A different release is
    // a conflict, as one project can have only one entry.
    auto planned = std::find_if(plan.begin(), plan.end(), [&](const PlannedPack& pack) { return pack.entry.projectId == p.id; });
    if (planned != plan.end()) {
      if (planned->entry.versionId == release.id) continue;
      return fail("Required dependencies request conflicting versions.");
    }
    if (plan.size() >= kMaxPlannedProjects) return fail("Too many required dependencies.");

    auto file = choose_file(p, release);
    if (!file) return file.error();
    if (auto url = check_modrinth_download_url(file->url); !url) return url.error();
    auto digest = file->hashes.find("sha512");
    if (digest == file->hashes.end() || !is_sha512_text(digest->second))
      return fail("Modrinth file has no valid SHA512 hash.");
    if (file->size < 1 || file->size > kMaxContentFileSize) return fail("Resource pack exceeds the 256 MB file limit.");
    // The size was bounded just before, so the sum cannot wrap. Four files of 268,435,456 bytes
    // reach exactly 1,073,741,824 and pass; one more byte fails.
    total += file->size;
    if (total > kMaxInstallBytes) return fail("Required packs exceed the 1 GB installation limit.");

    std::vector<std::string> depends_on;
    // Shaders need Iris even if their release does not list it. It is looked up by slug, but the
    // returned id is recorded, since dependsOn holds ids.
    if (p.project_type == "shader") {
      auto iris = known_or_fetched_project(manager, known, "iris");
      if (!iris) return iris.error();
      depends_on.push_back(iris->id);
      stack.push_back({iris->id, std::nullopt, true});
    }
    for (const auto& dep : release.dependencies) {
      if (dep.dependency_type == "required") {
        std::string id;
        if (dep.project_id) {
          id = *dep.project_id;
        } else if (dep.version_id) {
          // A dependency may name only a release; the owning project is then read from that
          // release, and the pinned version still travels with the pushed item.
          auto owner = known_or_fetched_version(manager, known, *dep.version_id);
          if (!owner) return owner.error();
          id = std::move(owner->project_id);
        } else {
          return fail("A required dependency is unavailable through Modrinth.");
        }
        if (!is_modrinth_id(id)) return fail("Invalid dependency project.");
        depends_on.push_back(id);
        stack.push_back({id, dep.version_id, true});
      } else if (dep.dependency_type == "incompatible") {
        // An incompatibility that names neither project nor release is ignored, whereas a required
        // dependency like that fails the plan.
        if (dep.project_id) {
          incompatible.insert(*dep.project_id);
        } else if (dep.version_id) {
          auto owner = known_or_fetched_version(manager, known, *dep.version_id);
          if (!owner) return owner.error();
          incompatible.insert(owner->project_id);
        }
      }
    }

    if (existing && item.dependency && !existing->enabled)
      return fail(p.title + " is disabled. Enable it before installing content that requires it.");
    // A protected entry may be planned again at its own release. Another release passes only if
    // the launch pin matches both this project and that release.
    if (existing && existing->isProtected && existing->versionId != release.id &&
        (!request.launch_pin || request.launch_pin->project_id != p.id || request.launch_pin->version_id != release.id))
      return fail(p.title + " is required by the bundled Velmora Mod and cannot be replaced by a conflicting version.");

    Installed entry;
    entry.projectId = p.id;
    entry.title = p.title;
    entry.versionId = release.id;
    entry.versionNumber = release.version_number;
    entry.filename = file->filename;
    entry.enabled = existing ? existing->enabled : true;
    // The flag survives only if the project was a dependency before and is one now. An explicit
    // request clears it, and a project once installed explicitly stays explicit when something
    // later requires it.
    entry.dependency = existing ? existing->dependency && item.dependency : item.dependency;
    entry.sha512 = ascii_lower(digest->second);
    entry.projectType = p.project_type;
    // An icon address that fails the check is dropped instead of failing the install.
    entry.iconUrl = p.icon_url && check_modrinth_download_url(*p.icon_url) ? *p.icon_url : "";
    entry.sourceId = existing ? existing->sourceId : removed ? removed->source_id : "";
    // Restoring a removed project makes it protected again, with its old source id.
    entry.isProtected = (existing && existing->isProtected) || removed != nullptr;
    entry.dependsOn = std::move(depends_on);
    plan.push_back({std::move(entry), std::move(*file)});
  }

  for (const auto& pack : plan)
    if (incompatible.count(pack.entry.projectId)) return fail("This release conflicts with another installed or required pack.");
  // Disabled entries do not count as conflicts here, though they do count in the filename test
  // below.
  for (const auto& e : index.entries)
    if (e.enabled && incompatible.count(e.projectId)) return fail("This release conflicts with another installed or required pack.");

  // Names compare in full Unicode lower case, the rule the index loader applies.
  std::set<std::string> names;
  for (const auto& pack : plan) {
    const auto key = content_name_key(pack.entry.projectType, pack.entry.filename);
    if (!names.insert(key).second) return fail("Two projects use the same filename.");
    // The project's own old entry is left out, so an update may keep its filename.
    for (const auto& e : index.entries)
      if (e.projectId != pack.entry.projectId && content_name_key(e.projectType, e.filename) == key)
        return fail("Two projects use the same filename.");
  }
  return plan;
}

}  // namespace velmora
