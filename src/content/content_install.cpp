/*
 * Turns one requested project into a plan of files, brings that plan into the instance, and saves
 * the new index. An InstallWork travels through the steps: resolving fills its plan, the check
 * against the instance fills its reuse map, and the later steps read both. Downloads and modpack
 * expansion come next, then the name, override and Fabric checks, which need the complete plan,
 * and the commit comes after them. The locks are taken in the order operation, content, instance,
 * and stay held until return. A failed commit is rolled back; a failure after a successful commit
 * is reported without undoing it.
 */
#include "content/content_install.h"

#include <algorithm>
#include <set>

#include "content/change_journal.h"
#include "content/content_commit.h"
#include "content/content_download.h"
#include "content/list_filters.h"
#include "content/modpack_install.h"
#include "core/events.h"
#include "core/instance_folders.h"
#include "core/store.h"
#include "core/launch_content.h"
#include "modrinth/lookups.h"
#include "platform/fs.h"
#include "platform/staging_folder.h"
#include "platform/presence.h"
#include "runtime/zip_reader.h"
#include "util/json_parse.h"
#include "util/parallel_work.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// Caps how many bytes of fabric.mod.json are unpacked into memory: 256 KiB. Longer metadata is cut
// at this size and then has to parse as it stands.
constexpr std::uint64_t kFabricMetadataLimit = 262'144;

// The fabric.mod.json id check of one mod file of a "fabric" instance.
Status check_fabric_mod(const std::filesystem::path& file) {
  auto there = platform::is_there(file, platform::Links::followed);
  if (!there) return there.error();
  if (!*there) return error_from_message("Staged mod is missing.");
  auto zip = ZipReader::open(file);
  if (!zip) {
    // A file that is no ZIP archive passes; one that could not be read is not taken for one.
    const std::string& why = zip.error().message;
    // The reader's message text decides which case applies, so rewording these messages in
    // ZipReader would change which files pass here.
    if (why == "Invalid ZIP archive." || why == "Unsupported ZIP archive." || why.starts_with("ZIP entry ")) return {};
    return error_from_message("Unable to read " + file.string() + ": " + why + (why.ends_with('.') ? "" : "."));
  }
  const auto& entries = zip->entries();
  auto at = std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.name == "fabric.mod.json"; });
  // An archive without this entry has no id to compare, so it passes.
  if (at == entries.end()) return {};
  std::string text;
  auto read = zip->read(static_cast<std::size_t>(at - entries.begin()), [&](std::string_view block) -> Status {
    // Takes what still fits: with 262,000 bytes held and a block of 1,000, 144 are appended and
    // the text ends at exactly 262,144. The subtraction cannot wrap, because reading stops once
    // the limit is reached.
    text.append(block.substr(0, std::min<std::size_t>(block.size(), kFabricMetadataLimit - text.size())));
    if (text.size() >= kFabricMetadataLimit) return error_from_message("stop");
    return {};
  });
  // A failed read with a full buffer is the deliberate stop above, and the cut text goes on to the
  // parser. With a shorter buffer the unpacking itself failed.
  if (!read && text.size() < kFabricMetadataLimit) return error_from_message("Invalid Fabric mod metadata.");
  if (!is_valid_utf8(text)) return error_from_message("Invalid Fabric mod metadata.");
  auto doc = json::parse_value(text);
  if (!doc) return error_from_message("Invalid Fabric mod metadata.");
  if (doc->is_object()) {
    auto id = doc->find("id");
    // The comparison is exact and case-sensitive. Metadata without a string id passes here.
    if (id != doc->end() && id->is_string() && (*id == "velmora" || *id == "velmora_runtime"))
      return error_from_message("Velmora Mod is already provided by the launcher.");
  }
  return {};
}

// The metadata check of every planned mod, several files at once; the failure that counts is
// that of the first failing mod in plan order.
Status check_fabric_mods(const InstallWork& work) {
  std::vector<std::filesystem::path> files;
  for (const auto& pack : work.plan) {
    if (pack.entry.projectType != "mod") continue;
    // A reused project is read from its installed path; the others are read from staging. Non-mods
    // are left out, so a position in files is not a position in the plan.
    auto reused = work.reuse.find(pack.entry.projectId);
    files.push_back(reused != work.reuse.end() ? reused->second : staged_file(work, pack.entry.projectId));
  }
  std::vector<Status> checked(files.size());
  // A setting of 0 still gives one worker. The slot a worker writes in checked belongs to its own
  // file, so the vector needs no lock.
  const std::size_t failed = run_until_first_failure(files.size(), std::max<unsigned>(work.concurrent_downloads, 1), [&](std::size_t at) {
    checked[at] = check_fabric_mod(files[at]);
    return checked[at].ok();
  });
  // The file count as result means that nothing failed. With no mods at all it is 0 == 0, which is
  // success.
  return failed == files.size() ? Status() : checked[failed];
}

// Refuses a planned file whose place holds something no index entry of its type owns.
Status check_local_clash(const InstallWork& work, const Installed& planned, const std::filesystem::path& folder,
                         std::string_view text) {
  const auto target = installed_file_path(folder, planned);
  auto there = platform::is_there(target, platform::Links::followed);
  if (!there) return there.error();
  if (!*there) return {};
  for (const auto& e : work.index.entries) {
    if (e.projectType != planned.projectType) continue;
    auto own = content_folder(work.instance_folder, e.projectType);
    // The owner may be a different project than the planned one. That case passes here and is left
    // to check_final_names, which refuses it if the owner stays installed.
    if (own && installed_file_path(*own, e) == target) return {};
  }
  return error_from_message(text);
}

// Sorts planned projects into those whose installed file can be reused, those that replace an
// older entry, and new ones. It must run before the download list is built, because a project
// found in work.reuse is not downloaded.
Status check_plan_against_instance(InstallWork& work) {
  for (const auto& pack : work.plan) {
    auto folder = content_folder(work.instance_folder, pack.entry.projectType);
    if (!folder) return folder.error();
    auto reused = inspect_installed_content(work.instance_folder, work.index.entries, pack.entry, pack.file.size);
    if (!reused) return reused.error();
    if (*reused) {
      work.reuse[pack.entry.projectId] = **reused;
    } else if (const Installed* old = find_entry(work.index.entries, pack.entry.projectId)) {
      // The old file is looked up under the old entry's own type, which need not be the planned
      // type.
      auto old_folder = content_folder(work.instance_folder, old->projectType);
      if (!old_folder) return old_folder.error();
      // A file that changed since it was installed stops the update here, before anything is
      // downloaded or moved.
      if (auto unchanged = check_installed_file_unchanged(*old_folder, *old); !unchanged) return unchanged;
    }
    if (auto clash = check_local_clash(work, pack.entry, *folder,
                                       "A local file already uses this content filename. It will not be overwritten.");
        !clash)
      return clash;
  }
  return {};
}

// Names compare in full Unicode lower case, the rule the index loader applies, against each other
// and against the entries the install keeps.
Status check_final_names(const InstallWork& work) {
  std::set<std::string> planned_ids, names;
  for (const auto& pack : work.plan) {
    planned_ids.insert(pack.entry.projectId);
    if (!names.insert(content_name_key(pack.entry.projectType, pack.entry.filename)).second)
      return error_from_message("Modpack projects use conflicting filenames.");
  }
  std::size_t kept = 0;
  for (const auto& e : work.index.entries) {
    // Entries that the plan replaces give up their old name and count, so they can neither clash
    // nor be counted twice.
    if (planned_ids.count(e.projectId)) continue;
    ++kept;
    if (names.count(content_name_key(e.projectType, e.filename))) return error_from_message("Two projects use the same filename.");
  }
  // With a limit of 256, 250 entries and a plan of 10 that updates 4 of them gives 246 kept plus
  // 10 planned, exactly 256, which passes. One more new project is refused.
  if (kept + work.plan.size() > kMaxIndexEntries)
    return error_from_message("The instance would contain more than 256 managed projects.");
  return {};
}

}  // namespace

Result<std::vector<Installed>> install_content(Store& store, ContentManager& manager, Shell* shell,
                                              const InstallRequest& request) {
  auto operation = manager.content_operation_lock.acquire();
  auto profile = find_instance_profile(store, request.instance_id);
  if (!profile) return profile.error();
  auto folder = open_instance_folder(store, request.instance_id);
  if (!folder) return folder.error();
  // The index is loaded after this call, because settling an interrupted change can alter what the
  // index says.
  auto content_lock = lock_content_and_settle(*folder);
  if (!content_lock) return content_lock.error();
  auto index = load_content_index(*folder);
  if (!index) return index.error();
  if (auto mode = check_install_mode(*index, request.project_id, request.mode); !mode) return mode.error();
  auto project = fetch_modrinth_project(manager, request.project_id);
  if (!project) return project.error();
  // The request may hold a slug while the index is keyed by project id, so launch mode is checked
  // again under the id that Modrinth returned. Launch installs skip the wait below because they
  // are part of the launch.
  if (request.mode == InstallMode::Launch) {
    if (auto present = check_install_mode(*index, project->id, InstallMode::Launch); !present) return present.error();
  } else if (!is_pack_content_type(project->project_type) && store.client_operation.load()) {
    return error_from_message("Wait for the client launch to finish before changing mods.");
  }
  // Asked before this function may take the instance lock itself, so that a held lock means
  // another holder.
  const bool running = instance_lock_held(*folder);

  // The loaded index moves into work; from here on work.index is the one to use.
  InstallWork work{store, manager, shell, request.instance_id, *profile, *folder, std::move(*index), {}, {}, {}, {}};
  ReleaseRequest release{request.project_id, request.version_id, std::nullopt,
                         running && is_pack_content_type(project->project_type)};
  if (request.mode == InstallMode::Launch && request.version_id)
    release.launch_pin = LaunchPin{project->id, *request.version_id};
  auto plan = resolve_release(manager, work.profile, work.index, release);
  if (!plan) return plan.error();
  work.plan = std::move(*plan);
  if (release.packs_only) drop_matching_plans(work.plan);

  // Declared outside the block so that the lock lasts through the commit. A plan of pack types
  // alone leaves it empty, which lets such packs be installed while the instance is in use.
  std::optional<platform::FileLock> instance_lock;
  if (std::any_of(work.plan.begin(), work.plan.end(), [](const PlannedPack& p) { return !is_pack_content_type(p.entry.projectType); })) {
    auto taken = acquire_instance_lock(work.instance_folder);
    if (!taken) return taken.error();
    instance_lock.emplace(std::move(*taken));
  }
  if (auto checked = check_plan_against_instance(work); !checked) return checked.error();

  work.staging = timestamped_folder(work.instance_folder, ".velmora-content-stage-");
  std::error_code ec;
  if (!platform::create_private_directory(work.staging, ec) || ec) return error_from_message("Unable to stage content.");
  // Declared after the locks, so it is destroyed before they are released.
  StagingFolder staging(work.staging);

  auto settings = store.settings_copy();
  if (!settings) return settings.error();
  work.concurrent_downloads = settings->concurrentDownloads;
  std::vector<PackDownload> downloads;
  for (const auto& pack : work.plan)
    if (!work.reuse.count(pack.entry.projectId))
      downloads.push_back({staged_file(work, pack.entry.projectId), pack.file, pack.entry.projectId});
  if (auto fetched = download_packs(downloads, manager, shell, request.instance_id, work.concurrent_downloads); !fetched)
    return fetched.error();

  // Needs the downloaded modpack archives, and has to precede the checks below so that they see
  // the member files as well.
  if (auto expanded = expand_modpacks(work); !expanded) return expanded.error();

  // Gathers the overrides recorded by entries about to be replaced, while work.index still holds
  // those entries. Both the target check and the commit need them.
  std::vector<PackOverride> previous;
  for (const auto& e : work.index.entries) {
    const bool replaced = std::any_of(work.plan.begin(), work.plan.end(), [&](const PlannedPack& p) { return p.entry.projectId == e.projectId; });
    if (replaced) previous.insert(previous.end(), e.overrides.begin(), e.overrides.end());
  }
  if (auto names = check_final_names(work); !names) return names.error();
  if (auto targets = check_override_targets(work.instance_folder, work.new_overrides, previous); !targets)
    return targets.error();
  if (work.profile.runtime == "fabric")
    if (auto fabric = check_fabric_mods(work); !fabric) return fabric.error();

  CommitLists lists;
  if (auto committed = commit_staged_content(work, previous, lists); !committed) {
    // A complete rollback leaves nothing of value in staging. Otherwise backups are still there,
    // so the folder must be kept and its path told to the user.
    if (roll_back_commit(lists)) return committed.error();
    staging.keep = true;
    return error_from_message(committed.error().message + " Some backup files remain in " + work.staging.string() + ".");
  }
  // The commit stands at this point, so the message says that the content is installed although
  // the call returns an error.
  if (auto finished = finish_modpacks(work); !finished)
    return error_from_message("The content was installed, but a later step failed: " + finished.error().message);
  emit_content_progress(shell, {request.instance_id, request.project_id, "installed", std::nullopt, std::nullopt});
  return work.index.entries;
}

Status install_bundled_mods(Store& store, ContentManager& manager, Shell* shell, const std::string& instance_id,
                            const std::vector<BundledMod>& mods) {
  for (const auto& mod : mods) {
    // The locks are taken and released anew for each mod, so another operation can run in between.
    // Mods installed before a failure stay installed.
    auto installed = install_content(store, manager, shell, {instance_id, mod.project_id, mod.version_id, InstallMode::Launch});
    if (!installed) return installed.error();
  }
  return {};
}

}  // namespace velmora
