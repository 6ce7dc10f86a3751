#pragma once
// The two steps of an import that copy files into the instance being assembled: the chosen files
// of the opened source (pack overrides or game-folder files), then the files of installed
// CurseForge instances that a pack refers to.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/profile.h"
#include "imports/curseforge_instance.h"
#include "imports/file_rules.h"
#include "util/result.h"

namespace velmora {

struct PackExtractionInput {
  ImportSource source;
  std::filesystem::path destination;  // the import's staging folder
  Profile profile;                    // version and runtime are read
  Options options;
};

struct PackExtraction {
  ImportSource source;  // handed back with its open archive
  std::uint64_t written = 0;
  std::vector<std::string> notes;
};

// Writes every chosen file of the source into the destination; client-overrides/ are written last
// and win. At most 4 GiB are written in all, whatever the archive's directory claims.
Result<PackExtraction> extract_pack_overrides(PackExtractionInput input);

struct ReferenceCopyInput {
  std::vector<CurseForgeLocalFile> files;  // sorted by name
  std::filesystem::path destination;
  Profile profile;
  Options options;
};

struct ReferenceCopy {
  std::uint64_t written = 0;
  std::vector<std::string> notes;
};

// Copies the installed CurseForge files after checking their size and SHA-1 again.
Result<ReferenceCopy> copy_curseforge_references(ReferenceCopyInput input);

// Writes `bytes` as the whole file `relative` below `folder`, creating the missing folders; never
// goes through a link or into anything but a plain file.
Status write_into_folder(const std::filesystem::path& folder, std::string_view relative, std::string_view bytes);

}  // namespace velmora
