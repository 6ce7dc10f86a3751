#pragma once
// The files a CurseForge pack refers to (by project and file number), found in CurseForge
// instances already installed on this computer through their minecraftinstance.json.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct CurseForgeLocalFile {
  std::string name;             // destination in the new instance: mods/, resourcepacks/ or shaderpacks/ and the file name
  std::filesystem::path source;  // the installed file
  std::string sha1;             // recorded SHA-1, lower-case hex
  std::uint64_t size = 0;       // recorded and found size
};

// The installed files for every reference of the pack manifest's `files`, sorted by name, or why
// they cannot all be found. Looks in the automatically found CurseForge instances, then below
// `support_folder`.
Result<std::vector<CurseForgeLocalFile>> read_curseforge_instance(const json::Json& manifest,
                                                                  const std::optional<std::filesystem::path>& support_folder);

}  // namespace velmora
