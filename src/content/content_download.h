#pragma once
// Downloading planned content files from Modrinth's file host into a staging folder, each checked
// against the address rule, the answer's status and announced length, its declared size while it
// streams and its SHA-512 at the end, with "content-progress" reports per file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "modrinth/content_manager.h"
#include "modrinth/records.h"
#include "util/result.h"

namespace velmora {

class Shell;

struct PackDownload {
  std::filesystem::path target;  // the staging file to create
  RemoteFile file;
  std::string project_id;  // named in the progress reports
};

// Downloads every file, at most `concurrency` (1 to 16) at once; the first failure stops the
// others and is the answer, and no partial file is left at any target.
Status download_packs(const std::vector<PackDownload>& downloads, const ContentManager& manager, Shell* shell,
                      std::string_view instance_id, std::uint8_t concurrency);

// One file.
Status download_pack(const PackDownload& download, const ContentManager& manager, Shell* shell,
                     std::string_view instance_id);

}  // namespace velmora
