#pragma once
// Opening an import source (a pack archive or a game folder) and describing it for the import
// dialog.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/file_rules.h"
#include "util/json_record.h"
#include "util/result.h"

namespace velmora {

// What the import dialog shows of a source and the import starts from.
struct ImportCandidate {
  std::string name;
  std::optional<std::string> version;
  std::optional<std::string> runtime;
  std::uint64_t files = 0;
  std::string source;
  std::vector<std::string> notes;
  bool canImport = true;
  bool needsCurseFiles = false;
};

// Keys "name", "version", "runtime", "files", "source", "notes", "canImport", "needsCurseFiles".
const json::Record<ImportCandidate>& import_candidate_record();

// Opens the file or folder at the absolute path: its files under the limits, the archive's
// wrapping folder, the first manifest found. Reads only.
Result<ImportSource> inspect_import_source(std::string_view path);

// The candidate a source makes; the CurseForge files are looked for below `support_folder` too.
ImportCandidate read_pack_manifest(const ImportSource& source, const std::optional<std::filesystem::path>& support_folder);

}  // namespace velmora
