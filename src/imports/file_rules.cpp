/*
 * Decides which relative paths may be imported or exported, lists the files of a folder source and
 * reads single files out of a folder or a ZIP archive. The path tests build on one another: a file
 * is selected only after it has passed the safety test, and the folder reader runs that test again
 * before it touches the disk. Reading a source file branches on whether the source holds an open
 * archive: an archive is searched by prefix plus path, a folder is joined with the path, looked at
 * and then read under the size limit. Failures come back as ready-to-show error texts.
 */
#include "imports/file_rules.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "imports/mod_metadata.h"
#include "platform/file_read.h"
#include "platform/own_attributes.h"
#include "platform/presence.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Windows reserves these names whatever extension follows, so only the part before the first dot
// counts, in lower case: "Com1.tar.gz" becomes "com1" and matches, while "com10" and "com0" do
// not.
bool is_device_stem(std::string_view segment) {
  const std::string stem = ascii_lower(segment.substr(0, segment.find('.')));
  static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  for (auto name : plain) {
    if (stem == name) return true;
  }
  if (stem.size() == 4 && (starts_with(stem, "com") || starts_with(stem, "lpt")) && stem[3] >= '1' && stem[3] <= '9')
    return true;
  return false;
}

// Closes the directory on every way out of the walk, including the early error returns.
struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir != nullptr) ::closedir(dir);
  }
};

}  // namespace

// Built on the first call and shared afterwards, so the reference stays valid for the rest of the
// program.
const json::Record<Options>& options_record() {
  static const json::Record<Options> record("Options", {
      json::field("mods", &Options::mods),
      json::field("configs", &Options::configs),
      json::field("settings", &Options::settings),
      json::field("keybinds", &Options::keybinds),
      json::field("packs", &Options::packs),
  });
  return record;
}

Error import_failed(std::string_view detail) { return error_from_message("Import failed: " + std::string(detail)); }

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 239) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  if (path.find_first_of(":*?\"<>|") != std::string_view::npos) return false;
  if (contains_control_char(path)) return false;
  // Goes through the segments between slashes. A leading, doubled or trailing slash yields an
  // empty segment, so "/mods", "mods//a" and "mods/" are all refused, and with the first of these
  // every absolute path.
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    // back() needs a segment with at least one character, which the test above has ensured.
    // Windows drops a final blank or dot, so two different names could otherwise end up as one
    // file.
    if (segment.back() == ' ' || segment.back() == '.') return false;
    if (is_device_stem(segment)) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// Looks for the words anywhere in the last segment, ignoring ASCII case: "config/MyTokens.json"
// and "accounting.json" match, but "tokens/a.json" does not, since folder names are not examined.
bool is_sensitive_file(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = ascii_lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (std::string_view word : {"token", "account", "credential", "session", "secret"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// The refusals come first and outrank every option, so a sensitive name below "config/" stays out
// even when configs are wanted.
bool is_selected_file(std::string_view path, const Options& options) {
  if (!is_safe_relative_path(path) || is_client_specific_mod(path) || is_sensitive_file(path)) return false;
  if (options.mods && starts_with(path, "mods/") && (ends_with(path, ".jar") || ends_with(path, ".jar.disabled")))
    return true;
  if (options.configs) {
    for (std::string_view folder : {"config/", "defaultconfigs/", "kubejs/", "scripts/"}) {
      if (starts_with(path, folder)) return true;
    }
  }
  if (options.packs && (starts_with(path, "resourcepacks/") || starts_with(path, "shaderpacks/"))) return true;
  // Either option is enough to select the file, because it holds both kinds of lines;
  // filter_options_txt then separates them.
  if ((options.settings || options.keybinds) && path == "options.txt") return true;
  return false;
}

// Recurses with the same `files` vector, so the count limit applies to the whole tree. On an error
// the files found so far stay in the vector.
Status walk_import_source(const std::filesystem::path& root, const std::filesystem::path& folder,
                          std::vector<SourceFile>& files) {
  DirCloser listing{::opendir(folder.c_str())};
  if (listing.dir == nullptr) return import_failed(platform::path_error_text("Unable to list", folder, errno));
  const std::string base = folder.lexically_relative(root).generic_string();
  // Equal folders give "." as the relative path, which must not appear in names: the root yields
  // "options.txt", the sub-folder "config" yields "config/a.toml".
  const std::string lead = (base.empty() || base == ".") ? "" : base + "/";
  for (;;) {
    // readdir answers null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(listing.dir);
    if (entry == nullptr) {
      if (errno != 0) return import_failed(platform::path_error_text("Unable to list", folder, errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::filesystem::path full = folder / name;
    // Listed a moment ago: not there now is as much a failure as a look that failed.
    auto looked = platform::look_at(full);
    if (!looked) return import_failed(looked.error().message);
    if (!*looked) return import_failed(platform::path_error_text("Unable to look at", full, ENOENT));
    const mode_t mode = (*looked)->st_mode;
    if (!S_ISDIR(mode) && !S_ISREG(mode)) continue;  // links, pipes, sockets and devices
    if (files.size() >= kSourceFileCountLimit) return error_from_message("The source contains too many files.");
    // A name that is not UTF-8 could only be listed in its U+FFFD form, which names no file.
    if (!is_valid_utf8(name)) continue;
    const std::string relative = lead + name;
    // Tested before the folder branch, so a folder that matches is not entered at all.
    if (is_client_specific_mod(relative)) continue;
    if (S_ISDIR(mode)) {
      if (auto walked = walk_import_source(root, full, files); !walked) return walked;
    } else {
      files.push_back({relative, static_cast<std::uint64_t>((*looked)->st_size)});
    }
  }
  return {};
}

// Compares byte for byte and answers the first match when a name occurs twice.
std::optional<std::size_t> find_zip_entry(const ZipReader& archive, std::string_view name) {
  const auto& entries = archive.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) return i;
  }
  return std::nullopt;
}

Result<std::string> read_zip_entry(const ZipReader& archive, std::size_t index, std::uint64_t limit, bool* truncated) {
  std::string bytes;
  bool over = false;
  auto read = archive.read(index, [&](std::string_view block) -> Status {
    // Never wraps below zero, because no more than `limit` bytes are ever appended. With a limit
    // of 10, 8 bytes held and a block of 5, room is 2: two bytes are added and the entry counts as
    // truncated.
    const std::uint64_t room = limit - bytes.size();
    if (block.size() > room) {
      bytes.append(block.substr(0, static_cast<std::size_t>(room)));
      over = true;
      // Only stops the reader; `over` keeps this error from being reported below.
      return error_from_message("");
    }
    bytes.append(block);
    return {};
  });
  if (!read && !over) return read.error();
  if (truncated != nullptr) *truncated = over;
  return bytes;
}

namespace {

// A listed file of a folder source that may be read: a safe relative path, no link, nothing but a
// file or folder at it.
Result<std::filesystem::path> checked_source_path(const ImportSource& source, std::string_view path) {
  // Must precede the join: an absolute path on the right of "/" would replace the root.
  if (!is_safe_relative_path(path)) return error_from_message("Unsafe source file.");
  std::filesystem::path file = source.root / std::string(path);
  auto looked = platform::look_at(file);
  if (!looked) return import_failed(looked.error().message);
  // A path with nothing at it passes here; the read that follows reports it with the system's
  // reason.
  if (*looked && !S_ISDIR((*looked)->st_mode) && !S_ISREG((*looked)->st_mode))
    return error_from_message("Unsafe source file.");
  return file;
}

// A file that could not be read, named with the system's reason.
Error source_read_error(const std::filesystem::path& file, const FileReadFailure& failure) {
  // The order matters: the size and link cases have fixed texts, and only then is the system's
  // error number used, if there is one.
  if (failure == FileReadError::too_large) return error_from_message("Source file too large.");
  if (failure.found == std::filesystem::file_type::symlink) return error_from_message("Unsafe source file.");
  if (failure.os_error == 0) return import_failed(file_failure_text(file, failure));
  return import_failed(platform::path_error_text("Unable to read", file, failure.os_error));
}

}  // namespace

Result<std::string> check_source_file(const ImportSource& source, std::string_view path, platform::ReadStamps* stamps) {
  if (source.archive) {
    const std::string name = source.prefix + std::string(path);
    auto index = find_zip_entry(*source.archive, name);
    if (!index) return import_failed("ZIP entry not found: " + name);
    // The entry is read only to the size its directory records, and must have exactly that size
    // (the reader refuses anything else), so a lying directory cannot make it larger.
    if (source.archive->entries()[*index].size > kSourceFileLimit) return error_from_message("Source file too large.");
    auto bytes = read_zip_entry(*source.archive, *index, kSourceFileLimit, nullptr);
    if (!bytes) return import_failed(bytes.error().message);
    return bytes;
  }
  auto file = checked_source_path(source, path);
  if (!file) return file.error();
  auto bytes = read_whole_file(*file, kSourceFileLimit, stamps);
  if (!bytes) return source_read_error(*file, bytes.error());
  return std::move(*bytes);
}

Result<std::uint64_t> check_source_file_chunks(const ImportSource& source, std::string_view path,
                                               const std::function<void(std::string_view)>& chunk,
                                               platform::ReadStamps* stamps) {
  if (source.archive) {
    // An archive entry is read whole and handed over in one call, even when it is empty; `stamps`
    // is left alone.
    auto bytes = check_source_file(source, path);
    if (!bytes) return bytes.error();
    chunk(*bytes);
    return bytes->size();
  }
  auto file = checked_source_path(source, path);
  if (!file) return file.error();
  auto size = read_file_chunks(*file, kSourceFileLimit, chunk, stamps);
  if (!size) return source_read_error(*file, size.error());
  return *size;
}

std::string filter_options_txt(std::string_view content, const Options& options) {
  const std::string text = decode_utf8_lossy(content);
  std::string out;
  // A flag rather than a test for empty output: if the first kept line is blank, the next one
  // still needs its separator.
  bool first = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // Only a "\r" standing before a "\n" belongs to the line end; one at the very end of the text
    // is kept.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool key = starts_with(line, "key_");
    // Every line not starting with "key_", blank ones included, counts as a setting. With settings
    // alone, "fov:1\r\nkey_a:2\n" gives "fov:1", without a final newline.
    if ((key && options.keybinds) || (!key && options.settings)) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    start = next;
  }
  return out;
}

}  // namespace velmora
