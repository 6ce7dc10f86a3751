#pragma once
// An instance's content index, velmora-content.json: what the launcher installed there, read with
// every rule of its format and written back whole. Also the name rules for content files and for
// the configuration files a modpack places.

#include <filesystem>
#include <string_view>
#include <vector>

#include "content/installed.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kContentIndexFile = "velmora-content.json";
inline constexpr std::uint64_t kContentIndexLimit = 1'048'576;
inline constexpr std::size_t kMaxIndexEntries = 256;

inline constexpr std::string_view kIndexUnreadable = "Installed content could not be read.";
inline constexpr std::string_view kIndexTooLarge = "Installed content index is too large.";
inline constexpr std::string_view kIndexInvalid = "Installed content index is invalid.";
inline constexpr std::string_view kIndexTooManyPacks = "Too many installed packs.";
inline constexpr std::string_view kIndexBadRemovedRecord = "Invalid removed dependency record.";
inline constexpr std::string_view kIndexUnsaved = "Unable to save installed content.";
// An index that the next load would refuse for its size is never written.
inline constexpr std::string_view kIndexWouldBeTooLarge =
    "Installed content would make the content index too large. Remove some content first.";

struct Index {
  std::vector<Installed> entries;
  std::vector<RemovedDependency> removed_dependencies;
};

// Only a missing file means an empty index; any other failure to examine it is
// "Installed content could not be read.". Never writes.
Result<Index> load_content_index(const std::filesystem::path& instance_folder);

// The written form: pretty-printed, keys in table order, `updateAvailable` only when present.
std::string content_index_text(const Index& index);

// Writes the index whole through the atomic writer: "Unable to save installed content.", or the
// size refusal above for a text longer than the loader accepts.
Status save_content_index(const std::filesystem::path& instance_folder, const Index& index);

// The rule for the file name of any piece of content.
bool is_safe_content_filename(std::string_view name);
// The rule for the instance-relative path of a modpack configuration file.
bool is_safe_override_path(std::string_view path);

// Key of the uniqueness rule: type, "/" and the file name in full Unicode lower case.
std::string content_name_key(std::string_view project_type, std::string_view filename);

// 128 hexadecimal digits, either case.
bool is_sha512_text(std::string_view text);

}  // namespace velmora
