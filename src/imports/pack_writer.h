#pragma once
// Writing an instance out as a Modrinth pack: files Modrinth knows byte for byte become download
// entries of the index, every other chosen file is carried below overrides/.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile.h"
#include "platform/file_lock.h"
#include "platform/file_stamp.h"
#include "util/json_record.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// One chosen file of an export. The pack bytes are `content` when present (the filtered
// options.txt), else the file's bytes; sha1, sha512 and size describe the pack bytes,
// sourceSha512 the bytes read from the instance folder while listing. `settled` is the file's
// stamp when the listing read it unchanged throughout and long after its last change
// (platform::read_was_settled); none makes the writer compare the bytes again.
struct ExportFile {
  std::string path;
  std::string sha1;
  std::string sha512;
  std::string sourceSha512;
  std::optional<std::string> content;
  std::uint64_t size = 0;
  std::optional<platform::FileStamp> settled = std::nullopt;
};

// The written archive's full path and how many files became download entries and overrides.
struct ExportResult {
  std::string path;
  std::uint64_t downloads = 0;
  std::uint64_t overrides = 0;
};

// Keys "path", "downloads", "overrides".
const json::Record<ExportResult>& export_result_record();

// Writes the pack at `archive_path`: overrides in list order, the index last. Every file must
// still have the bytes it was listed with: a carried file is read again and its bytes must have the
// listed digest; a download entry must still have its settled stamp, or else is read again and
// must have the listed SHA-512. The archive is filled under a hidden
// name beside `archive_path` and appears under its own name only once complete and on disk; an
// existing file of that name is refused and left untouched. No archive remains after a failure.
// `lookup` maps SHA-512 texts to the Modrinth release records answered for them. Blocking.
Result<ExportResult> write_mrpack_export(const std::filesystem::path& instance_folder,
                                         const std::filesystem::path& archive_path, const Profile& profile,
                                         const json::Json& dependencies, const std::vector<ExportFile>& files,
                                         const json::Json& lookup);

// Removes from `exports` the regular files an export of the instance `id` that never finished left
// there: its hidden ".<id>-<digits>.mrpack.part" and libzip's temporary copies of it (that name, a
// dot and six characters). No other file is touched. The caller holds the instance's lock, so no
// export of it is running. Failures are ignored.
void remove_export_leftovers(const std::filesystem::path& exports, std::string_view id);

// write_mrpack_export, then releases the export's content lock and instance lock (also when the
// writer ends by an exception).
Result<ExportResult> run_export_writer(const std::filesystem::path& instance_folder,
                                       const std::filesystem::path& archive_path, const Profile& profile,
                                       const json::Json& dependencies, const std::vector<ExportFile>& files,
                                       const json::Json& lookup, platform::FileLock content_lock,
                                       platform::FileLock instance_lock);

}  // namespace velmora
