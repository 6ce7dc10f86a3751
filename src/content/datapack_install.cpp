/*
 * Installs a datapack and its required datapacks into one world of an instance. It walks the
 * dependencies to a plan, downloads and checks the planned ZIPs in a staging folder, writes a
 * journal, moves them into the world's datapacks folder and saves that folder's index last. The
 * plan, the journal and the index list the packs in the same order, and the journal's digest
 * depends on that. When a move or the final save fails, the ZIPs already placed are deleted again.
 */
#include "content/datapack_install.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "content/change_journal.h"
#include "content/content_download.h"
#include "content/content_files.h"
#include "content/content_index.h"
#include "content/release_plan.h"
#include "content/worlds.h"
#include "core/instance_folders.h"
#include "core/store.h"
#include "modrinth/compatibility.h"
#include "core/launch_content.h"
#include "modrinth/content_rules.h"
#include "modrinth/lookups.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "platform/staging_folder.h"
#include "runtime/zip_reader.h"
#include "util/hashing.h"
#include "util/json_tree.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// One ZIP still to be placed. The checksum is kept in lower case, and the remote file record is
// what the download uses.
struct PlannedDatapack {
  std::string project;
  std::string filename;
  std::string sha512;
  RemoteFile file;
};

// Picks the ZIP to install from a release, preferring a primary file. With a.zip, b.zip (primary)
// and c.zip it takes a, replaces it with b and skips c. Without a primary file the last suitable
// one wins; without any suitable file the result is empty.
std::optional<RemoteFile> choose_datapack_file(const Version& release) {
  std::optional<RemoteFile> chosen;
  for (const auto& file : release.files) {
    if (!ascii_lower(file.filename).ends_with(".zip") || !is_safe_content_filename(file.filename)) continue;
    if (chosen && chosen->primary && !file.primary) continue;
    chosen = file;
  }
  return chosen;
}

Status check_datapack_zip(const std::filesystem::path& file) {
  auto there = platform::is_there(file, platform::Links::followed);
  if (!there) return there.error();
  if (!*there) return error_from_message("Datapack unavailable.");
  auto zip = ZipReader::open(file);
  if (!zip) return error_from_message("Invalid datapack ZIP.");
  const auto& entries = zip->entries();
  // The name must match in full, so a pack.mcmeta inside a subfolder does not count.
  auto at = std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.name == "pack.mcmeta"; });
  if (at == entries.end()) return error_from_message("ZIP has no pack.mcmeta at its root.");
  std::string text;
  constexpr std::size_t kLimit = 65'536;
  auto read = zip->read(static_cast<std::size_t>(at - entries.begin()), [&](std::string_view block) -> Status {
    // Appends up to 64 KiB in total: with 65,000 bytes held and a block of 1,000, 536 are taken.
    // The error that follows merely ends the unpacking.
    text.append(block.substr(0, std::min(block.size(), kLimit - text.size())));
    if (text.size() >= kLimit) return error_from_message("stop");
    return {};
  });
  // Only a short buffer means a real read failure; a full one is the stop above, and the cut text
  // must still parse.
  if (!read && text.size() < kLimit) return error_from_message("Invalid datapack metadata.");
  auto tree = json::parse_tree(text);
  if (!tree || json_nesting_depth(*tree) > 128 || !tree->is_object()) return error_from_message("Invalid datapack metadata.");
  // Keys and items run in parallel. One "pack" key with an object as its value is enough.
  for (std::size_t i = 0; i < tree->keys.size(); ++i)
    if (tree->keys[i] == "pack" && tree->items[i].is_object()) return {};
  return error_from_message("Invalid datapack metadata.");
}

// Follows required dependencies depth first with a stack, and settles on one release per project.
// The result leaves out packs that are already installed, although these still count towards the
// limits.
Result<std::vector<PlannedDatapack>> walk(const ContentManager& manager, const Profile& profile, const DatapackRequest& request,
                                         const std::vector<WorldPack>& index, const std::filesystem::path& datapacks) {
  struct Item {
    std::string project_id;
    std::optional<std::string> version_id;
  };
  std::vector<Item> stack{{request.project_id, request.version_id}};
  std::map<std::string, std::string> resolved;
  std::set<std::string> names;
  std::uint64_t total = 0;
  std::vector<PlannedDatapack> plan;
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    if (resolved.size() >= kMaxPlannedProjects) return error_from_message("Too many required datapacks.");
    auto project = fetch_modrinth_project(manager, item.project_id);
    if (!project) return project.error();
    // Set before any release is looked at, so that compatibility is judged as for a datapack
    // whatever type Modrinth reports.
    project->project_type = "datapack";
    Version release;
    if (item.version_id) {
      auto fetched = fetch_modrinth_version(manager, *item.version_id);
      if (!fetched) return fetched.error();
      if (auto ok = check_release_compatibility(*project, *fetched, profile); !ok) return ok.error();
      release = std::move(*fetched);
    } else {
      auto first = first_compatible_release(manager, *project, profile);
      if (!first) return first.error();
      if (!*first) return error_from_message("No datapack release supports this world's Minecraft version.");
      release = std::move(**first);
    }
    // Compared only now, because the item may carry a slug or no version. The same release again
    // is skipped, which ends circles such as A needs B needs A. A different release of the same
    // project is refused.
    auto known = resolved.find(project->id);
    if (known != resolved.end()) {
      if (known->second == release.id) continue;
      return error_from_message("Datapack dependencies require conflicting releases.");
    }
    resolved[project->id] = release.id;
    auto file = choose_datapack_file(release);
    if (!file) return error_from_message("No ZIP datapack in this release.");
    if (auto ok = check_modrinth_download_url(file->url); !ok) return ok.error();
    auto digest = file->hashes.find("sha512");
    if (digest == file->hashes.end() || !is_sha512_text(digest->second)) return error_from_message("Missing datapack checksum.");
    // One letter case for the checksum keeps the later comparisons, the journal and the index
    // consistent.
    const std::string sha512 = ascii_lower(digest->second);
    if (file->size < 1 || file->size > kMaxContentFileSize) return error_from_message("Datapack exceeds the file limit.");
    total += file->size;  // at most 64 files of at most 256 MiB: no overflow
    // Names compare without regard to case, so Pack.zip and pack.zip conflict even when they come
    // from different projects.
    if (total > kMaxInstallBytes || !names.insert(to_lower_full(file->filename)).second)
      return error_from_message("Datapacks exceed limits or use conflicting filenames.");
    for (const auto& dep : release.dependencies) {
      if (dep.dependency_type == "required") {
        if (dep.project_id) {
          stack.push_back({*dep.project_id, dep.version_id});
        } else if (dep.version_id) {
          // A dependency may name just a version, so its owning project is looked up before it can
          // go on the stack.
          auto owner = fetch_dependency_version(manager, *dep.version_id);
          if (!owner) return owner.error();
          stack.push_back({*owner, dep.version_id});
        } else {
          return error_from_message("Required datapack is unavailable.");
        }
      } else if (dep.dependency_type == "incompatible") {
        // Refuses on the declaration alone, whether or not the other project is in the world.
        return error_from_message("This datapack declares incompatibilities. Review and install it manually from Modrinth.");
      }
    }
    // Comes after the dependencies were pushed, so a missing dependency of an already installed
    // pack is still found and planned.
    auto state = find_world_pack(index, datapacks, project->id, project->title, file->filename, sha512);
    if (!state) return state.error();
    if (*state == WorldPackState::installed) continue;
    plan.push_back({project->id, file->filename, sha512, *file});
  }
  return plan;
}

// Before the first ZIP moves into the world: the journal that lets the next operation on the
// instance take the placed ZIPs back out, or keep them when the index that records them was saved.
Status write_datapack_journal(const std::filesystem::path& instance_folder, const std::filesystem::path& staging,
                              const std::filesystem::path& datapacks, std::vector<WorldPack> index,
                              const std::vector<PlannedDatapack>& plan) {
  // With nothing to move there is nothing to undo, so no journal is written.
  if (plan.empty()) return {};
  ChangeJournal journal;
  // The index at stake lies in the world's datapacks folder, so the journal has to name it.
  journal.index_file = datapacks / kWorldIndexFile;
  auto before = index_file_digest(journal.index_file);
  if (!before) return before.error();
  journal.index_before = *before;
  for (const auto& pack : plan) {
    journal.moves.push_back({staging / pack.filename, datapacks / pack.filename, pack.sha512});
    // Extends a private copy of the index. The fields and their order must match what
    // install_world_datapack appends, or the digest below would not fit the index that gets saved.
    index.push_back({pack.project, pack.filename, pack.sha512});
  }
  journal.index_after = digest_hex(DigestKind::sha512, world_datapack_index_text(index));
  if (!write_change_journal(instance_folder, staging, journal)) return error_from_message("Unable to install datapack.");
  return {};
}

}  // namespace

Result<std::uint64_t> install_world_datapack(Store& store, ContentManager& manager, Shell* shell,
                                             const DatapackRequest& request) {
  // Unlike install_content, this does not wait for a running operation but refuses at once.
  auto operation = manager.content_operation_lock.try_acquire();
  if (!operation) return error_from_message("Another content operation is running.");
  auto profile = find_instance_profile(store, request.instance_id);
  if (!profile) return profile.error();
  auto folder = open_instance_folder(store, request.instance_id);
  if (!folder) return folder.error();
  // Taken on every call, even if the plan turns out empty, so nothing is installed while another
  // holder has the instance.
  auto instance_lock = acquire_instance_lock(*folder);
  if (!instance_lock) return instance_lock.error();
  auto content_lock = lock_content_and_settle(*folder);
  if (!content_lock) return content_lock.error();
  auto world = validate_world_selection(*folder, request.world);
  if (!world) return world.error();
  const auto datapacks = *world / "datapacks";
  std::error_code ec;
  auto present = platform::is_there(datapacks, platform::Links::followed);
  if (!present) return present.error();
  if (!*present && (!platform::create_private_directory(datapacks, ec) || ec))
    return error_from_message("Unable to create world datapacks folder.");
  // The presence test above follows links, so a linked folder passes it and has to be caught here.
  auto real = is_real_directory(datapacks);
  if (!real) return real.error();
  if (!*real) return error_from_message("Datapacks folder must not be linked.");
  auto index = load_world_datapack_index(datapacks);
  if (!index) return index.error();
  auto plan = walk(manager, *profile, request, *index, datapacks);
  if (!plan) return plan.error();

  const auto staging_path = timestamped_folder(*folder, ".datapacks-");
  if (!platform::create_private_directory(staging_path, ec) || ec)
    return error_from_message("Unable to prepare datapack download.");
  // Declared after the locks, so it is destroyed while they are still held.
  StagingFolder staging(staging_path);
  // All ZIPs are downloaded and checked before the first one moves, so a bad dependency leaves no
  // ZIP in the world.
  for (const auto& pack : *plan) {
    const auto staged = staging_path / pack.filename;
    if (auto fetched = download_pack({staged, pack.file, pack.project}, manager, shell, request.instance_id); !fetched)
      return fetched.error();
    if (auto ok = check_datapack_zip(staged); !ok) return ok.error();
  }

  std::vector<std::filesystem::path> placed;
  // Deletes the ZIPs this call has placed and passes the original error on. It continues past a
  // file that cannot be deleted and adds those names to the message.
  auto undo = [&](const Error& error) -> Error {
    std::vector<std::string> left;
    for (const auto& path : placed) {
      std::filesystem::remove(path, ec);
      if (ec) left.push_back(path.filename().string());
    }
    if (left.empty()) return error;
    std::string names;
    for (const auto& name : left) names += (names.empty() ? "" : ", ") + name;
    return error_from_message(error.message + " These datapacks could not be taken back out of the world: " + names + ".");
  };
  // Must be written before the first move, so that an interruption at any later point can be
  // settled.
  if (auto written = write_datapack_journal(*folder, staging_path, datapacks, *index, *plan); !written) return written.error();
  for (const auto& pack : *plan) {
    const auto target = datapacks / pack.filename;
    auto there = platform::is_there(target, platform::Links::followed);
    if (!there) return undo(there.error());
    if (*there) return undo(error_from_message("Datapack appeared while installing; try again."));
    // The rename refuses an existing target too, which covers a file that appears after the test
    // above. The path joins placed only after success, so undo cannot delete a file this call did
    // not put there.
    if (!platform::rename_no_replace(staging_path / pack.filename, target))
      return undo(error_from_message("Unable to install datapack."));
    placed.push_back(target);
    index->push_back({pack.project, pack.filename, pack.sha512});
  }
  // Saved after the last move; until then the stored index does not mention the new ZIPs.
  if (auto saved = save_world_datapack_index(datapacks, *index); !saved) return undo(saved.error());
  // Counts newly placed ZIPs only: a request with two dependencies, one of them already installed,
  // gives 2.
  return static_cast<std::uint64_t>(plan->size());
}

}  // namespace velmora
