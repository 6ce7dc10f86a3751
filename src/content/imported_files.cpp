/*
 * Builds index entries for content files that are already on disk, without asking any catalogue.
 * Each file becomes an entry with source and version "local" and an id computed from its type and
 * name. The three folders fill one index in memory, which is saved once at the end, so a failure
 * on the way returns before anything is written.
 */
#include "content/imported_files.h"

#include <sys/stat.h>

#include <set>

#include "content/content_files.h"
#include "content/content_index.h"
#include "platform/presence.h"
#include "util/hashing.h"

namespace velmora {

Status index_imported_files(const std::filesystem::path& instance_folder) {
  static constexpr std::pair<std::string_view, std::string_view> kFolders[] = {
      {"mods", "mod"}, {"resourcepacks", "resourcepack"}, {"shaderpacks", "shader"}};
  Index index;
  std::set<std::string> names;
  for (const auto& [folder_name, type] : kFolders) {
    const auto folder = instance_folder / folder_name;
    auto seen = platform::look_at(folder);
    if (!seen) return seen.error();
    // An instance need not have all three folders; an absent one, or something else under that
    // name, adds no entries and is no error.
    if (!*seen || !S_ISDIR((*seen)->st_mode)) continue;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return error_from_message("Unable to index imported files.");
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) return error_from_message("Unable to index imported file.");
      const auto status = it->symlink_status(ec);
      if (ec) return error_from_message("Unable to index imported file.");
      if (std::filesystem::is_symlink(status) || std::filesystem::is_directory(status)) continue;
      std::string name = it->path().filename().string();
      const bool disabled = name.size() >= 9 && name.ends_with(".disabled");
      // The suffix has 9 characters, so "a.jar.disabled" (14) becomes "a.jar" and is recorded with
      // enabled false.
      if (disabled) name.resize(name.size() - 9);
      if (!is_safe_content_filename(name)) continue;
      if (index.entries.size() >= kMaxIndexEntries) continue;
      if (!names.insert(content_name_key(type, name)).second) continue;
      auto digest = hash_installed_file(it->path());
      if (!digest) return digest.error();
      Installed entry;
      // The id depends on type and name only, not on the file's bytes, so importing the same name
      // again gives the same id.
      entry.projectId = "local-" + digest_hex(DigestKind::sha512, std::string(type) + "/" + name).substr(0, 32);
      entry.title = name;
      entry.versionId = "local";
      entry.versionNumber = "Imported file";
      entry.filename = name;
      entry.enabled = !disabled;
      entry.dependency = false;
      entry.sha512 = std::move(*digest);
      entry.projectType = std::string(type);
      entry.sourceId = "local";
      index.entries.push_back(std::move(entry));
    }
  }
  return save_content_index(instance_folder, index);
}

}  // namespace velmora
