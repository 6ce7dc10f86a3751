#include "content/worlds.h"

#include <sys/stat.h>

#include <algorithm>

#include "content/content_files.h"
#include "content/content_index.h"
#include "core/instance_folders.h"
#include "platform/atomic_file.h"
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

std::size_t json_nesting_depth(const json::Node& node) {
  std::size_t deepest = 0;
  for (const auto& item : node.items) deepest = std::max(deepest, json_nesting_depth(item));
  return (node.is_array() || node.is_object()) ? deepest + 1 : 0;
}

bool is_real_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<std::vector<std::string>> list_worlds(const std::filesystem::path& instance_folder) {
  const auto saves = instance_folder / "saves";
  if (!is_real_directory(saves)) return std::vector<std::string>();
  std::error_code ec;
  std::filesystem::directory_iterator it(saves, ec);
  if (ec) return error_from_message("Unable to read worlds.");
  std::vector<std::string> names;
  std::size_t examined = 0;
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
  if (world.empty() || world.size() > 180 || world == "." || world == ".." || contains_control_char(world) ||
      world.find_first_of("/\\:*?\"<>|") != std::string_view::npos)
    return error_from_message("Invalid world selection.");
  const auto saves = instance_folder / "saves";
  const auto folder = saves / std::string(world);
  struct stat level {};
  if (!is_real_directory(saves) || !is_real_directory(folder) || ::stat((folder / "level.dat").c_str(), &level) != 0 ||
      !S_ISREG(level.st_mode))
    return error_from_message("Choose an existing local world in this instance.");
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(folder, ec);
  if (ec) return error_from_message("World is unavailable.");
  if (!path_within(canonical, instance_folder)) return error_from_message("World leaves the instance directory.");
  return canonical;
}

Result<std::vector<WorldPack>> load_world_datapack_index(const std::filesystem::path& datapacks_folder) {
  const auto path = datapacks_folder / kWorldIndexFile;
  std::vector<WorldPack> packs;
  if (exists_following_links(path)) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return error_from_message(kWorldIndexUnavailable);
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kWorldIndexLimit)
      return error_from_message(kWorldIndexInvalid);
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return error_from_message(kWorldIndexUnavailable);
    const auto folder = std::filesystem::canonical(datapacks_folder, ec);
    if (ec || resolved.parent_path() != folder) return error_from_message(kWorldIndexInvalid);
    std::string bytes;
    {
      FILE* file = std::fopen(path.c_str(), "rbe");
      if (!file) return error_from_message(kWorldIndexUnavailable);
      char block[65'536];
      std::size_t n = 0;
      while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
      const bool failed = std::ferror(file);
      std::fclose(file);
      if (failed) return error_from_message(kWorldIndexUnavailable);
    }
    auto tree = json::parse_tree(bytes);
    if (!tree || !tree->is_array() || json_nesting_depth(*tree) > 128) return error_from_message(kWorldIndexInvalid);
    for (const auto& item : tree->items) {
      if (item.is_array() && (item.items.size() != 3 || !std::all_of(item.items.begin(), item.items.end(), [](const json::Node& n) {
                                return n.value.is_string();
                              })))
        return error_from_message(kWorldIndexInvalid);
      auto pack = world_pack_record().read(item);
      if (!pack) return error_from_message(kWorldIndexInvalid);
      packs.push_back(std::move(*pack));
    }
    for (const auto& pack : packs)
      if (!is_safe_content_filename(pack.filename)) return error_from_message(kWorldIndexInvalid);
  }
  std::erase_if(packs, [&](const WorldPack& p) { return !exists_following_links(datapacks_folder / p.filename); });
  return packs;
}

Status save_world_datapack_index(const std::filesystem::path& datapacks_folder, const std::vector<WorldPack>& packs) {
  if (!write_file_atomically(datapacks_folder / kWorldIndexFile, json::to_pretty(world_pack_record().write_list(packs))))
    return error_from_message("Unable to save world datapacks.");
  return {};
}

Result<WorldPackState> find_world_pack(const std::vector<WorldPack>& index, const std::filesystem::path& datapacks_folder,
                                       std::string_view project_id, std::string_view project_title,
                                       std::string_view filename, std::string_view sha512) {
  auto record = std::find_if(index.begin(), index.end(), [&](const WorldPack& p) { return p.project == project_id; });
  if (record != index.end()) {
    if (record->filename == filename) {
      auto digest = hash_installed_file(datapacks_folder / record->filename);
      if (!digest) return digest.error();
      if (*digest == sha512) return WorldPackState::installed;
    }
    return error_from_message(std::string(project_title) +
                              " is already installed in this world. Remove its old ZIP before installing another release.");
  }
  if (exists_following_links(datapacks_folder / std::string(filename)))
    return error_from_message(std::string(filename) + " already exists in this world and will not be overwritten.");
  return WorldPackState::to_install;
}

}  // namespace velmora
