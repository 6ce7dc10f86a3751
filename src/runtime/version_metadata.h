#pragma once
// Readers of the official version metadata (and of loader documents shaped like it): the rules
// that decide whether an entry applies to this platform, the JVM and game argument lists, the
// library downloads, the native archives of this platform and their extraction.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/download_batch.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// Placeholder name (without "${" and "}") and its value, replaced in table order.
using PlaceholderTable = std::vector<std::pair<std::string, std::string>>;

// True when the entry applies here: no `rules` (or not an array) applies; an empty array never
// does; otherwise the last rule that applies decides ("allow" or anything else). A rule applies
// when its os name (if a text) is this platform's, its os arch (if a text) is "amd64" or
// "x86_64", and it has no `features` member.
bool rules_allow(const json::Json& entry);

// The texts an argument list contributes for this platform, in order: entries refused by their
// rules are skipped, an entry's `value` stands for it and arrays are flattened. Non-text
// elements are handed on too, so each reader can refuse them with its own text.
std::vector<const json::Json*> argument_elements(const json::Json& list);

// Every "${name}" of the table replaced, row by row in table order.
std::string substitute_placeholders(std::string_view text, const PlaceholderTable& table);

// Refuses the Java options that would run a program or load code the options name
// (-XX:OnError, -XX:OnOutOfMemoryError, -javaagent, -agentpath, -agentlib):
// "The game's metadata asks for the Java option <option>, which the launcher does not allow."
Status check_java_option(std::string_view argument);

// The document's `arguments.jvm` for this platform: the class path switch and its value left
// out (the launcher builds the class path itself); "-D" properties with their placeholders
// replaced from `properties`, and left out when one remains unknown. Empty without
// `arguments.jvm`. "Invalid Minecraft JVM argument.", "Unsupported Minecraft JVM placeholder.",
// "Missing Minecraft classpath argument." and the texts of check_java_option.
Result<std::vector<std::string>> official_jvm_arguments(const json::Json& document, const PlaceholderTable& properties);

// The game argument templates: `minecraftArguments` split at white space when it is a text,
// else `arguments.game` for this platform. "Missing official game arguments.",
// "Invalid official game argument.".
Result<std::vector<std::string>> official_game_arguments(const json::Json& document);

// A library download object (`path`, `url`, `sha1`, `size`) below `base`.
// "Missing library path.", "Invalid runtime file path.", "Missing library URL.", "Missing library hash.".
Result<net::BatchFile> parse_library_download(const std::filesystem::path& base, const json::Json& download);

// The native archives of this platform that the applying libraries name through `natives`.
// "Missing Minecraft libraries." and the texts of parse_library_download.
Result<std::vector<net::BatchFile>> collect_official_libraries(const json::Json& document,
                                                               const std::filesystem::path& libraries);

// Entries above this size are refused.
inline constexpr std::uint64_t kNativeEntryLimit = 67'108'864;  // 64 MiB

// Unpacks every archive's files (not folders, not META-INF/) into `natives`, keeping subfolders
// and writing only what differs. Texts: "Unable to create native library directory.",
// "Missing native archive.", "Invalid native archive.", "Invalid native archive entry.",
// "Invalid runtime file path.", "Invalid native library entry.", "Unable to extract native library.",
// "Unable to create native library folder." and those of write_file_atomically.
Status extract_native_libraries(const std::vector<net::BatchFile>& archives, const std::filesystem::path& natives);

}  // namespace velmora
