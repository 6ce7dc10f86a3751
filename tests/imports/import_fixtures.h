#pragma once
// Small builders the import tests share: mod jars, pack archives, archives whose directory lies
// about its sizes, and files written below a temporary folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/profile.h"
#include "imports/staged_record.h"
#include "imports/unfinished_imports.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"
#include "support/zip_damage.h"
#include "util/json_parse.h"

namespace velmora::test {

inline Profile profile_of(const std::string& version, const std::string& runtime) {
  Profile p;
  p.id = "new";
  p.name = "New";
  p.version = version;
  p.runtime = runtime;
  p.memory = 4;
  return p;
}

// The environment of a user whose home is `home` and who sets no other folder variables.
class HomeEnv : public ScopedEnv {
 public:
  explicit HomeEnv(const std::filesystem::path& home)
      : ScopedEnv({{"USERPROFILE", home.string()},
                   {"HOME", home.string()},
                   {"APPDATA", std::nullopt},
                   {"LOCALAPPDATA", std::nullopt},
                   {"XDG_CONFIG_HOME", std::nullopt},
                   {"XDG_DATA_HOME", std::nullopt}}) {}
};

// A JSON text the test wrote itself.
inline json::Json parse(std::string_view text) { return *json::parse_value(text); }

inline std::string fabric_jar(const std::string& metadata) { return zip_archive({{"fabric.mod.json", metadata}}); }
inline std::string forge_jar(const std::string& toml) { return zip_archive({{"META-INF/mods.toml", toml}}); }
inline std::string neoforge_jar(const std::string& toml) { return zip_archive({{"META-INF/neoforge.mods.toml", toml}}); }

inline void make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(target, link);
}

inline void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ::mkfifo(path.c_str(), 0600);
}

// Every file and folder below `folder` with its content ("<folder>" for a folder).
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    const auto rel = std::filesystem::relative(item.path(), folder).string();
    files[rel] = item.is_regular_file() && !item.is_symlink() ? read_file(item.path()) : "<folder>";
  }
  return files;
}

// Marks `folder` as an import killed just after moving it in leaves it: the mark records exactly
// what the folder holds now. False when the folder could not be looked at whole.
inline bool mark_as_staged(const std::filesystem::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  auto record = staged_record(dir, folder);
  ::close(dir);
  if (!record) return false;
  write_file(folder / kImportMarkName, *record);
  return true;
}

// The content of the entry `name` of the ZIP archive at `path`; empty when there is none.
inline std::string zip_entry_text(const std::filesystem::path& path, const char* name) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return "";
  zip_stat_t stat;
  std::string text;
  if (zip_stat(archive, name, 0, &stat) == 0) {
    text.resize(stat.size);
    zip_file_t* file = zip_fopen(archive, name, 0);
    zip_fread(file, text.data(), stat.size);
    zip_fclose(file);
  }
  zip_close(archive);
  return text;
}

}  // namespace velmora::test
