#pragma once
// Where an instance's content lives and whether an installed file is still what the launcher put
// there: content folders, installed file names (".disabled" for disabled content), SHA-512 of an
// installed file, the reuse test for an already installed release and each install mode's rule.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_index.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kPackChanged = "This pack was changed outside the launcher. Its file will not be overwritten.";
inline constexpr std::string_view kPackMissing = "An installed pack is missing.";

enum class InstallMode { Install, Launch, Update };

// "mods", "shaderpacks", "modpacks" or "resourcepacks"; nothing for "datapack" and other texts.
std::optional<std::string_view> content_folder_name(std::string_view project_type);

// True exactly for "shader" and "resourcepack": they need no loader and may change while the game runs.
bool is_pack_content_type(std::string_view project_type);

// The canonical content folder of the type, created first: "Invalid content type.",
// "Unable to open content folder.", "Content folder leaves the instance directory.".
Result<std::filesystem::path> content_folder(const std::filesystem::path& instance_folder, std::string_view project_type);

// The folder joined with the entry's file name, ".disabled" appended when it is disabled.
std::filesystem::path installed_file_path(const std::filesystem::path& folder, const Installed& entry);

// Lower-case hex SHA-512 of the file, read in 64 KiB blocks. "An installed pack is missing.
// Restore its file before changing it." only when there is no such file; any other failure to
// open or read it names the file and the system's reason.
Result<std::string> hash_installed_file(const std::filesystem::path& file);

// The entry's file exists inside the folder and has the recorded digest. "An installed pack is
// missing." only when there is no such file; a look that fails otherwise names the reason.
Status check_installed_file_unchanged(const std::filesystem::path& folder, const Installed& entry);

// The path of the installed file when the installed entry of the planned project already is the
// planned release in the planned state, unchanged, of the declared size; nothing when the entry
// differs; an error for a changed, missing or wrongly sized file.
Result<std::optional<std::filesystem::path>> inspect_installed_content(const std::filesystem::path& instance_folder,
                                                                      const std::vector<Installed>& entries,
                                                                      const Installed& planned, std::uint64_t size);

// Launch: the project must not be removed or disabled by the user; Update: it must be installed.
Status check_install_mode(const Index& index, std::string_view project_id, InstallMode mode);

// The entry with this project id, if any.
const Installed* find_entry(const std::vector<Installed>& entries, std::string_view project_id);

// "<prefix><nanoseconds since 1970>" inside the instance folder (0 before 1970).
std::filesystem::path timestamped_folder(const std::filesystem::path& instance_folder, std::string_view prefix);

}  // namespace velmora
