/*
 * Finds an instance's worlds and keeps each world's JSON list of installed datapacks. A world name
 * from outside goes through validate_world_selection, which list_worlds also applies to each entry
 * it examines, so both accept worlds by the same rules. For datapacks, load_world_datapack_index
 * reads and checks the list, find_world_pack compares a release with that list and the disk, and
 * save_world_datapack_index writes a list back. Nothing is kept between calls, so the caller
 * carries the records from load to save.
 */
#include "content/worlds.h"

#include <sys/stat.h>

#include <algorithm>

#include "content/content_files.h"
#include "content/content_index.h"
#include "core/instance_folders.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/presence.h"
#include "util/json_tree.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxWorldEntries = 1000;
constexpr std::uint64_t kWorldIndexLimit = 1'048'576;
constexpr std::string_view kWorldIndexInvalid = "Invalid world datapack index.";
constexpr std::string_view kWorldIndexUnavailable = "Datapack index unavailable.";

}  // namespace

// Measures the children first, then adds one level for an array or object: a plain value gives 0,
// an empty array 1, [["a"]] gives 2.
std::size_t json_nesting_depth(const json::Node& node) {
  std::size_t deepest = 0;
  for (const auto& item : node.items) deepest = std::max(deepest, json_nesting_depth(item));
  return (node.is_array() || node.is_object()) ? deepest + 1 : 0;
}

// An absent path gives false rather than an error, so callers can tell it from a look that failed.
Result<bool> is_real_directory(const std::filesystem::path& path) {
  auto seen = platform::look_at(path);
  if (!seen) return seen.error();
  return *seen && S_ISDIR((*seen)->st_mode);
}

Result<std::vector<std::string>> list_worlds(const std::filesystem::path& instance_folder) {
  const auto saves = instance_folder / "saves";
  auto real = is_real_directory(saves);
  if (!real) return real.error();
  if (!*real) return std::vector<std::string>();
  std::error_code ec;
  std::filesystem::directory_iterator it(saves, ec);
  if (ec) return error_from_message("Unable to read worlds.");
  std::vector<std::string> names;
  std::size_t examined = 0;
  // Entries that are not worlds also use up the 1000. If increment fails, the loop ends and the
  // names gathered so far are returned.
  for (; it != std::filesystem::directory_iterator() && examined < kMaxWorldEntries; it.increment(ec), ++examined) {
    if (ec) break;
    std::string name = decode_utf8_lossy(it->path().filename().string());
    if (validate_world_selection(instance_folder, name)) names.push_back(std::move(name));
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return to_lower_full(a) < to_lower_full(b); });
  return names;
}

Result<std::filesystem::path> validate_world_selection(const std::filesystem::path& instance_folder, std::string_view world) {
  // The name must stay a single path component, hence no separators or dot names. The limit counts
  // bytes, not characters: 100 two-byte letters make 200 and are refused.
  if (world.empty() || world.size() > 180 || world == "." || world == ".." || contains_control_char(world) ||
      world.find_first_of("/\\:*?\"<>|") != std::string_view::npos)
    return error_from_message("Invalid world selection.");
  const auto saves = instance_folder / "saves";
  const auto folder = saves / std::string(world);
  constexpr std::string_view kNoWorld = "Choose an existing local world in this instance.";
  // The saves folder is looked at before the world in it, and a symbolic link at either step is
  // refused.
  for (const auto& step : {saves, folder}) {
    auto real = is_real_directory(step);
    if (!real) return real.error();
    if (!*real) return error_from_message(kNoWorld);
  }
  // Unlike the two folders, level.dat may be a link, provided it leads to a regular file.
  auto level = platform::look_at(folder / "level.dat", platform::Links::followed);
  if (!level) return level.error();
  if (!*level || !S_ISREG((*level)->st_mode)) return error_from_message(kNoWorld);
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(folder, ec);
  if (ec) return error_from_message("World is unavailable.");
  if (!path_within(canonical, instance_folder)) return error_from_message("World leaves the instance directory.");
  return canonical;
}

Result<std::vector<WorldPack>> load_world_datapack_index(const std::filesystem::path& datapacks_folder) {
  const auto path = datapacks_folder / kWorldIndexFile;
  std::vector<WorldPack> packs;
  auto present = platform::is_there(path, platform::Links::followed);
  if (!present) return present.error();
  if (*present) {
    // This second look does not follow links, so an index that is itself a link fails the
    // regular-file test below.
    auto seen = platform::look_at(path);
    if (!seen) return seen.error();
    if (!*seen) return error_from_message(kWorldIndexUnavailable);
    if (!S_ISREG((*seen)->st_mode) || static_cast<std::uint64_t>((*seen)->st_size) > kWorldIndexLimit)
      return error_from_message(kWorldIndexInvalid);
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return error_from_message(platform::path_error_text("Unable to look at", path, ec.value()));
    const auto folder = std::filesystem::canonical(datapacks_folder, ec);
    // Both sides are canonical, so a datapacks folder reached through a link still compares equal.
    if (ec || resolved.parent_path() != folder) return error_from_message(kWorldIndexInvalid);
    auto bytes = read_whole_file(path, kWorldIndexLimit);
    if (!bytes) return error_from_message(file_failure_text(path, bytes.error()));
    auto tree = json::parse_tree(*bytes);
    if (!tree || !tree->is_array() || json_nesting_depth(*tree) > 128) return error_from_message(kWorldIndexInvalid);
    for (const auto& item : tree->items) {
      // A record in array form must hold exactly three strings; a single ["p", "a.zip"] makes the
      // whole index invalid.
      if (item.is_array() && (item.items.size() != 3 || !std::all_of(item.items.begin(), item.items.end(), [](const json::Node& n) {
                                return n.value.is_string();
                              })))
        return error_from_message(kWorldIndexInvalid);
      auto pack = world_pack_record().read(item);
      if (!pack) return error_from_message(kWorldIndexInvalid);
      packs.push_back(std::move(*pack));
    }
    // Names are checked before the lookup below joins them to the folder; one unsuitable name
    // rejects the whole index.
    for (const auto& pack : packs)
      if (!is_safe_content_filename(pack.filename)) return error_from_message(kWorldIndexInvalid);
  }
  // Only a record whose file is not there is forgotten; one whose file cannot be looked at stays.
  std::erase_if(packs, [&](const WorldPack& p) {
    // Records are dropped from the returned list only; the index file keeps them until that list
    // is saved.
    auto there = platform::is_there(datapacks_folder / p.filename, platform::Links::followed);
    return there && !*there;
  });
  return packs;
}

std::string world_datapack_index_text(const std::vector<WorldPack>& packs) {
  return json::to_pretty(world_pack_record().write_list(packs));
}

Status save_world_datapack_index(const std::filesystem::path& datapacks_folder, const std::vector<WorldPack>& packs) {
  // The file is replaced as a whole, so the caller passes every record to keep, not just a new
  // one.
  if (!write_file_atomically(datapacks_folder / kWorldIndexFile, world_datapack_index_text(packs)))
    return error_from_message("Unable to save world datapacks.");
  return {};
}

Result<WorldPackState> find_world_pack(const std::vector<WorldPack>& index, const std::filesystem::path& datapacks_folder,
                                       std::string_view project_id, std::string_view project_title,
                                       std::string_view filename, std::string_view sha512) {
  auto record = std::find_if(index.begin(), index.end(), [&](const WorldPack& p) { return p.project == project_id; });
  if (record != index.end()) {
    if (record->filename == filename) {
      // Hashes the file on disk instead of relying on the recorded sha512, so an edited pack does
      // not count as installed.
      auto digest = hash_installed_file(datapacks_folder / record->filename);
      if (!digest) return digest.error();
      if (*digest == sha512) return WorldPackState::installed;
    }
    // Reached by another file name or a different digest: with a.zip recorded, a request for b.zip
    // ends here, as does a.zip once its bytes differ.
    return error_from_message(std::string(project_title) +
                              " is already installed in this world. Remove its old ZIP before installing another release.");
  }
  auto taken = platform::is_there(datapacks_folder / std::string(filename), platform::Links::followed);
  if (!taken) return taken.error();
  if (*taken)
    return error_from_message(std::string(filename) + " already exists in this world and will not be overwritten.");
  return WorldPackState::to_install;
}

}  // namespace velmora
