/*
 * Reads the content index in stages, each refusing what the next should not have to handle: a
 * bounded read, JSON parsing, a search for repeated keys, conversion to records and finally the
 * rules in check_entries. Saving goes the other way, from records to text to an atomic write, with
 * the same size limit. The name and path rules at the end are also used by check_entries, so an
 * index that loads holds only names that pass them.
 */
#include "content/content_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "modrinth/content_rules.h"
#include "platform/atomic_file.h"
#include "platform/presence.h"
#include "util/hashing.h"
#include "util/json_record.h"
#include "util/json_tree.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace velmora {
namespace {

struct IndexFile {
  std::vector<Installed> entries;
  std::vector<RemovedDependency> removed_dependencies;
};

const json::Record<IndexFile>& index_record() {
  // Both lists are optional, so a file holding just {} loads as an empty index. The record is
  // built on the first call and shared afterwards.
  static const json::Record<IndexFile> record("Index", {
      json::field("entries", &IndexFile::entries, installed_record()).optional(),
      json::field("removed_dependencies", &IndexFile::removed_dependencies, removed_dependency_record()).optional(),
  });
  return record;
}

// A key given twice in any object of the document.
bool has_repeated_key(const json::Node& node) {
  if (node.is_object()) {
    // Each object gets its own set, so the same key in two different entries is no repeat.
    std::unordered_set<std::string> seen;
    for (const auto& key : node.keys)
      if (!seen.insert(key).second) return true;
  }
  for (const auto& item : node.items)
    if (has_repeated_key(item)) return true;
  return false;
}

// Windows reserves these names in any letter case, so "nul" and "com1" match. COM0 and COM10 do
// not: the fourth character must be 1 to 9 and the last.
bool is_device_name(std::string_view stem) {
  std::string upper;
  for (char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' && upper[3] <= '9')
    return true;
  return false;
}

// Cuts at the first dot, not the last, so "nul.tar.zip" gives "nul" and is caught as a device
// name. Without a dot the whole segment is the stem.
std::string_view stem_of(std::string_view segment) { return segment.substr(0, segment.find('.')); }

bool has_forbidden_char(std::string_view text, std::string_view forbidden) {
  if (contains_control_char(text)) return true;
  return text.find_first_of(forbidden) != std::string_view::npos;
}

// Only the text is folded to lower case, so the suffix must be given in lower case.
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

Status check_entries(const Index& index) {
  // Each list has its own limit, and exactly 256 records still pass.
  if (index.entries.size() > kMaxIndexEntries || index.removed_dependencies.size() > kMaxIndexEntries)
    return error_from_message(kIndexTooManyPacks);
  for (const auto& r : index.removed_dependencies) {
    // A removed record may lack a source id, but one that is set must be well formed. The title
    // limit counts bytes, not characters.
    if (!is_modrinth_id(r.project_id) || !is_modrinth_id(r.version_id) ||
        (!r.source_id.empty() && !is_modrinth_id(r.source_id)) || r.title.size() > 256)
      return error_from_message(kIndexBadRemovedRecord);
  }
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> names;
  for (const auto& e : index.entries) {
    const bool type_ok = e.projectType == "mod" || e.projectType == "shader" || e.projectType == "modpack" ||
                         e.projectType == "resourcepack";
    // The two inserts also enforce uniqueness: a project may appear once, and so may a name within
    // its type. "a.jar" and "A.jar" as mods collide, as they would be one file where the file
    // system ignores case; "a.zip" may be both a shader and a resource pack.
    if (!is_modrinth_id(e.projectId) || !is_modrinth_id(e.versionId) || !is_safe_content_filename(e.filename) ||
        !type_ok || !is_sha512_text(e.sha512) || !ids.insert(e.projectId).second ||
        !names.insert(content_name_key(e.projectType, e.filename)).second)
      return error_from_message(kIndexInvalid);
    // Only the form of the ids is checked. Whether the projects are installed and enabled is left
    // to check_enabled_mod_dependencies.
    for (const auto& d : e.dependsOn)
      if (!is_modrinth_id(d)) return error_from_message(kIndexInvalid);
    if (e.overrides.size() > 2048) return error_from_message(kIndexInvalid);
    for (const auto& o : e.overrides)
      if (!is_safe_override_path(o.path) || !is_sha512_text(o.sha512)) return error_from_message(kIndexInvalid);
  }
  return {};
}

}  // namespace

bool is_sha512_text(std::string_view text) { return is_hex_text(text, 128); }

std::string content_name_key(std::string_view project_type, std::string_view filename) {
  // The slash keeps type and name apart, since an accepted file name cannot contain one: a mod
  // "Pack.JAR" gives "mod/pack.jar".
  return to_lower_full(std::string(project_type) + "/" + std::string(filename));
}

Result<Index> load_content_index(const std::filesystem::path& instance_folder) {
  const auto path = instance_folder / kContentIndexFile;
  // "Installed content could not be read: <the system's reason>."
  auto unreadable = [](int error_number) {
    // Drops the final period of the text so that the reason can follow a colon.
    return error_from_message(std::string(kIndexUnreadable.substr(0, kIndexUnreadable.size() - 1)) + ": " +
                              std::strerror(error_number) + ".");
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Only this look may answer with an empty index. If the file disappears before the open below,
    // the result is an error.
    if (platform::means_absent(errno)) return Index{};
    return unreadable(errno);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unreadable(errno);
  std::string bytes;
  char block[65'536];
  // Stops one block past the limit at the latest, so at most 1,114,112 bytes are held however
  // large the file is. A file of exactly 1,048,576 bytes gets one more read, which finds the end,
  // and is accepted.
  while (bytes.size() <= kContentIndexLimit) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error_number = errno;
      ::close(fd);
      return unreadable(error_number);
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (bytes.size() > kContentIndexLimit) return error_from_message(kIndexTooLarge);

  auto tree = json::parse_tree(bytes);
  // Repeats are looked for in the tree, where the keys of each object are still listed one by one,
  // before it is converted to records.
  if (!tree || !tree->is_object() || has_repeated_key(*tree)) return error_from_message(kIndexInvalid);
  auto file = index_record().read(*tree);
  if (!file) return error_from_message(kIndexInvalid);
  Index index{std::move(file->entries), std::move(file->removed_dependencies)};
  if (auto status = check_entries(index); !status) return status.error();
  return index;
}

// The commit measures and hashes this text before saving, so equal indexes must give equal bytes.
std::string content_index_text(const Index& index) {
  json::OrderedJson object = json::OrderedJson::object();
  object["entries"] = installed_record().write_list(index.entries);
  object["removed_dependencies"] = removed_dependency_record().write_list(index.removed_dependencies);
  return json::to_pretty(object);
}

// Checks the size but not the entries: an index that breaks a rule of check_entries would be
// written and then refused by the next load.
Status save_content_index(const std::filesystem::path& instance_folder, const Index& index) {
  const std::string text = content_index_text(index);
  if (text.size() > kContentIndexLimit) return error_from_message(kIndexWouldBeTooLarge);
  if (!write_file_atomically(instance_folder / kContentIndexFile, text)) return error_from_message(kIndexUnsaved);
  return {};
}

// Lengths are in bytes. "pack.jar" and "Pack.ZIP" pass; "con.zip" fails for its stem and "a/b.jar"
// for its slash.
bool is_safe_content_filename(std::string_view name) {
  if (name.empty() || name.size() > 180) return false;
  if (has_forbidden_char(name, "\"/\\:*?<>|")) return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  if (!ends_with_ascii_ci(name, ".zip") && !ends_with_ascii_ci(name, ".jar") && !ends_with_ascii_ci(name, ".mrpack"))
    return false;
  return !is_device_name(stem_of(name));
}

bool is_safe_override_path(std::string_view path) {
  if (path.empty() || path.size() > 220) return false;
  if (path.find('\\') != std::string_view::npos) return false;
  // Slashes are left out of this list because they separate folders here; the colon also rules out
  // drive letters.
  if (has_forbidden_char(path, "\":*?<>|")) return false;
  if (path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto segment = path.substr(start, end - start);
    if (!segment.empty()) {
      // Refusing a final dot also refuses "." and "..", so "config/../mods/a.jar" cannot climb out
      // of its folder. Empty segments, as in "config//a.txt", are passed over.
      if (segment.back() == ' ' || segment.back() == '.') return false;
      if (is_device_name(stem_of(segment))) return false;
    }
    start = end + 1;
  }
  // Compared with case, and at the start of the path only. "mods/a.jar" is refused, so a modpack
  // cannot place a mod as a configuration file.
  return path.starts_with("config/") || path.starts_with("resourcepacks/") || path.starts_with("shaderpacks/") ||
         path.starts_with("kubejs/") || path.starts_with("scripts/") || path == "options.txt";
}

}  // namespace velmora
