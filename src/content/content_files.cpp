/*
 * Maps index entries to files on disk and compares the two. A content type gives a folder name,
 * content_folder turns that into a canonical path inside the instance, and installed_file_path
 * adds the name that fits the entry's enabled state. On top of these, the file is hashed and
 * compared with the recorded digest, which is how inspect_installed_content decides whether a
 * planned release is already there. The install mode rules look only at the index, not at the
 * disk.
 */
#include "content/content_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "content/content_checks.h"
#include "core/instance_folders.h"
#include "platform/fs.h"
#include "platform/presence.h"
#include "util/hashing.h"

namespace velmora {

// The views point at string literals, so they stay valid for as long as the program runs. Types
// without a folder end as "Invalid content type." in content_folder.
std::optional<std::string_view> content_folder_name(std::string_view project_type) {
  if (project_type == "mod") return "mods";
  if (project_type == "shader") return "shaderpacks";
  if (project_type == "modpack") return "modpacks";
  if (project_type == "resourcepack") return "resourcepacks";
  return std::nullopt;
}

bool is_pack_content_type(std::string_view project_type) {
  return project_type == "shader" || project_type == "resourcepack";
}

Result<std::filesystem::path> content_folder(const std::filesystem::path& instance_folder, std::string_view project_type) {
  auto name = content_folder_name(project_type);
  if (!name) return error_from_message("Invalid content type.");
  const auto folder = instance_folder / *name;
  std::error_code ec;
  // Created before canonical is called, because that fails on a path that does not exist.
  platform::create_private_directories(folder, ec);
  if (ec) return error_from_message("Unable to open content folder.");
  auto canonical = std::filesystem::canonical(folder, ec);
  if (ec) return error_from_message("Unable to open content folder.");
  // Compared after links are resolved: a "mods" folder that is a link to a place outside the
  // instance is refused here, though its plain path looks right.
  if (!path_within(canonical, instance_folder)) return error_from_message("Content folder leaves the instance directory.");
  return canonical;
}

// The index keeps the plain name in both states, so "a.jar" is recorded even while the file on
// disk is "a.jar.disabled".
std::filesystem::path installed_file_path(const std::filesystem::path& folder, const Installed& entry) {
  return folder / (entry.enabled ? entry.filename : entry.filename + ".disabled");
}

Result<std::string> hash_installed_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error_number = errno;
    if (platform::means_absent(error_number)) return error_from_message(std::string(kPackMissing) + " Restore its file before changing it.");
    return error_from_message(platform::path_error_text("Unable to open installed pack", file, error_number));
  }
  DigestState digest(DigestKind::sha512);
  std::vector<char> block(65'536);
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    // A signal interrupted the read before it delivered anything, so the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !digest) {
      // Saved before close, which may overwrite errno. A digest failure has no system reason, so
      // it gets the plain text below.
      const int error_number = errno;
      ::close(fd);
      if (n < 0) return error_from_message(platform::path_error_text("Unable to verify installed pack", file, error_number));
      return error_from_message("Unable to verify installed pack.");
    }
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  auto hex = digest.hex();
  // An empty result means the digest could not be finished; it must not reach a comparison as if
  // it were a hash.
  if (hex.empty()) return error_from_message("Unable to verify installed pack.");
  return hex;
}

Status check_installed_file_unchanged(const std::filesystem::path& folder, const Installed& entry) {
  std::error_code ec;
  const auto path = installed_file_path(folder, entry);
  const auto canonical = std::filesystem::canonical(path, ec);
  if (ec && platform::means_absent(ec.value())) return error_from_message(kPackMissing);
  if (ec) return error_from_message(platform::path_error_text("Unable to look at", path, ec.value()));
  // An entry that resolves outside its folder, for example through a link, or to the folder itself
  // is reported as changed without being read.
  if (!path_within(canonical, folder) || canonical == folder) return error_from_message(kPackChanged);
  auto digest = hash_installed_file(canonical);
  if (!digest) return digest.error();
  if (*digest != entry.sha512) return error_from_message(kPackChanged);
  return {};
}

// The pointer leads into the given vector, so it is valid only until that vector is changed or
// destroyed. The first match is enough, since a loaded index holds each project id once.
const Installed* find_entry(const std::vector<Installed>& entries, std::string_view project_id) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const Installed& e) { return e.projectId == project_id; });
  return it == entries.end() ? nullptr : &*it;
}

Result<std::optional<std::filesystem::path>> inspect_installed_content(const std::filesystem::path& instance_folder,
                                                                      const std::vector<Installed>& entries,
                                                                      const Installed& planned, std::uint64_t size) {
  const Installed* entry = find_entry(entries, planned.projectId);
  if (!entry) return std::optional<std::filesystem::path>();
  // A difference in any of these fields, even just enabled against disabled, means no reuse and is
  // not an error. From here on the entry claims to be the planned release, so a file that does not
  // bear this out is an error.
  if (entry->sha512 != planned.sha512 || entry->filename != planned.filename ||
      entry->projectType != planned.projectType || entry->enabled != planned.enabled)
    return std::optional<std::filesystem::path>();
  auto folder = content_folder(instance_folder, entry->projectType);
  if (!folder) return folder.error();
  if (auto unchanged = check_installed_file_unchanged(*folder, *entry); !unchanged) return unchanged.error();
  const auto path = installed_file_path(*folder, *entry);
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  if (ec) return error_from_message(platform::path_error_text("Unable to inspect installed content", path, ec.value()));
  // The digest already matched, so a difference here means that the size given for the planned
  // release disagrees with the file.
  if (length != size) return error_from_message("Installed content size does not match the selected release.");
  return std::optional<std::filesystem::path>(path);
}

Status check_install_mode(const Index& index, std::string_view project_id, InstallMode mode) {
  switch (mode) {
    case InstallMode::Install: return {};
    case InstallMode::Launch: return check_required_content_present(index.entries, index.removed_dependencies, project_id);
    case InstallMode::Update:
      if (!find_entry(index.entries, project_id))
        return error_from_message("Pack is no longer installed. Refresh Installed content.");
      return {};
  }
  // Reached only by a value that is none of the three modes.
  return {};
}

std::filesystem::path timestamped_folder(const std::filesystem::path& instance_folder, std::string_view prefix) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0 instead of a minus sign in the name; 1.5 seconds after 1970
  // gives 1500000000. The folder is not created here, and a clock that is set back can repeat a
  // name.
  const auto ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return instance_folder / (std::string(prefix) + std::to_string(ns));
}

}  // namespace velmora
