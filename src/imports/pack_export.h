#pragma once
// Exporting an instance as a Modrinth pack: the chosen files with their hashes, the exact loader
// version, the Modrinth lookup of the files it can supply, and the archive under the instance's
// content lock and instance lock.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/store.h"
#include "imports/file_rules.h"
#include "imports/pack_writer.h"
#include "net/http_client.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kExportFileCountLimit = 10000;
inline constexpr std::uint64_t kExportTotalLimit = 4294967296ULL;  // 4 GiB

// The chosen files of the instance folder in listing order, read and hashed; options.txt with
// only the lines of the chosen kinds. Blocking.
Result<std::vector<ExportFile>> collect_export_files(const std::filesystem::path& instance_folder, const Options& options);

// The JSON document of a regular file of at most 2 MiB; absent for a link, a folder, a missing,
// larger or malformed file. A file that is there but cannot be looked at or read is an error
// naming it with the system's reason, never taken for an absent one (the export would fall back
// to another source of the loader version).
Result<std::optional<json::Json>> read_optional_json_file(const std::filesystem::path& path);

// The SHA-512 of every listed file below mods/, resourcepacks/ or shaderpacks/, in list order.
std::vector<std::string> collect_lookup_hashes(const std::vector<ExportFile>& files);

// Copies every member of `source` into `target`, replacing members of the same name.
void merge_into_map(json::Json& target, const json::Json& source);

// The pack's dependencies: "minecraft" and, for a runtime with a mod loader, its exact version
// from the instance's files, the launcher's runtime files or the Fabric meta service.
Result<json::Json> export_dependencies(const std::filesystem::path& data_folder, const std::filesystem::path& instance_folder,
                                       const Profile& profile, const net::HttpClient& client);

// The Modrinth releases of the files' hashes, 100 hashes per request, one request after another.
Result<json::Json> lookup_export_hashes(const net::HttpClient& client, const std::vector<std::string>& hashes);

// The whole export of one instance into <data folder>/exports/<id>-<nanoseconds>.mrpack.
Result<ExportResult> export_instance_as_mrpack(const std::string& instance_id, const Options& options, Store& store);

}  // namespace velmora
