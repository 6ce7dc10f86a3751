#pragma once
// The rules every import and export applies to the files it reads and copies: which relative
// paths are acceptable, which files the user's content choice wants, how a game folder is listed
// and how one file of a source is read.

#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stamp.h"
#include "runtime/zip_reader.h"
#include "util/json_record.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// The user's choice of content for an import or an export.
struct Options {
  bool mods = false;
  bool configs = false;
  bool settings = false;
  bool keybinds = false;
  bool packs = false;
};

// Keys "mods", "configs", "settings", "keybinds", "packs"; also read as an array of five booleans.
const json::Record<Options>& options_record();

// One listed file of a source: its path relative to the source's root ("/" separated) and size.
struct SourceFile {
  std::string path;
  std::uint64_t size = 0;
};

// An opened import source: a game folder, or a pack archive with its open reader.
struct ImportSource {
  std::filesystem::path root;  // the folder, or the archive file's canonical path
  std::string prefix;          // archive entry name prefix ("Cool Pack/"), empty for folders
  std::vector<SourceFile> files;
  json::Json manifest;  // null when none was found
  std::shared_ptr<ZipReader> archive;  // present exactly for archives
};

inline constexpr std::uint64_t kSourceFileLimit = 268435456;      // 256 MiB
inline constexpr std::uint64_t kSourceTotalLimit = 4294967296ULL;  // 4 GiB
inline constexpr std::size_t kSourceFileCountLimit = 100000;

// 1 to 239 bytes, no backslash, control character or :*?"<>|, no empty, "." or ".." segment, no
// segment ending in a blank or ".", no Windows device stem (CON, AUX, COM1, ...): packs stay
// portable to every system.
bool is_safe_relative_path(std::string_view path);

// The last segment names credentials (token, account, credential, session, secret).
bool is_sensitive_file(std::string_view path);

// The file is one of the content kinds the options want and passes the rules above.
bool is_selected_file(std::string_view path, const Options& options);

// Appends the files below `folder` (inside or equal to `root`) to `files`, depth first, never
// following a link; links, pipes, devices and names that are not UTF-8 are passed over.
Status walk_import_source(const std::filesystem::path& root, const std::filesystem::path& folder,
                          std::vector<SourceFile>& files);

// The whole content of one listed file of the source, at most 256 MiB, never through a link.
// `stamps`, when given, receives the file's stamps before and after the read; it is left as it is
// for an archive source.
Result<std::string> check_source_file(const ImportSource& source, std::string_view path,
                                      platform::ReadStamps* stamps = nullptr);

// check_source_file handing the content to `chunk` a buffer at a time instead of whole, with the
// same checks and texts; answers the number of bytes read.
Result<std::uint64_t> check_source_file_chunks(const ImportSource& source, std::string_view path,
                                               const std::function<void(std::string_view)>& chunk,
                                               platform::ReadStamps* stamps = nullptr);

// The lines of options.txt that the options keep, joined with "\n".
std::string filter_options_txt(std::string_view content, const Options& options);

// "Import failed: " and the underlying text.
Error import_failed(std::string_view detail);

// Reads an archive entry to its end, at most `limit` bytes; `truncated` is set when it holds more
// (then only the first `limit` bytes are answered).
Result<std::string> read_zip_entry(const ZipReader& archive, std::size_t index, std::uint64_t limit, bool* truncated);

// The index of the entry with exactly this name.
std::optional<std::size_t> find_zip_entry(const ZipReader& archive, std::string_view name);

}  // namespace velmora
