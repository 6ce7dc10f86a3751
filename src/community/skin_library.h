#pragma once
// The user's own skins on disk: the folder `skins` of the data folder with one <sha256>.png per
// skin and the index library.json (a JSON array of {id, name, variant}, two-space indent, no
// final line feed), both replaced whole through the atomic writer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "community/saved_skin.h"
#include "util/guarded.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct Store;

inline constexpr std::size_t kSkinIndexMaxBytes = 262'144;
inline constexpr std::size_t kSkinLibraryMaxEntries = 100;
inline constexpr std::size_t kLibrarySkinMaxBytes = 262'144;

// Held across all file work of listing, saving, removing and importing a skin.
struct SkinLibraryFiles {};
Guarded<SkinLibraryFiles>& skin_library_lock();
inline constexpr std::string_view kSkinLibraryBusyText = "Skin library is busy.";

// True for exactly 64 hexadecimal digits, either letter case.
bool is_skin_id(std::string_view id);

// The canonical folder `skins` inside the canonical data folder (the settings file's parent),
// created when missing. Failures: "Launcher folder unavailable.", "Unable to open skin library.",
// "Skin library leaves the launcher directory.".
Result<std::filesystem::path> skin_library_folder(const Store& store);
Result<std::filesystem::path> skin_library_folder(const std::filesystem::path& settings_path);

// The index; empty only when library.json does not exist. Failures: "Unable to read skin
// library.", "Skin library index is too large.", "Skin library index is invalid.".
Result<std::vector<SavedSkin>> read_skin_library_index(const std::filesystem::path& folder);

const SavedSkin* find_saved_skin(const std::vector<SavedSkin>& entries, std::string_view id);

// The entry's PNG, still with its SHA-256 and a usable skin. Failures: "Saved skin is missing.",
// "Saved skin changed outside the launcher.", validate_skin_png's texts.
Result<std::string> read_saved_skin_png(const std::filesystem::path& folder, const SavedSkin& entry);

// Every entry with its picture, in index order: [{id, name, variant, image}]. The first entry
// that cannot be read ends it with its text.
Result<json::OrderedJson> list_library_items(const std::filesystem::path& folder);

// Adds (or moves to the end, renamed) the skin and answers the whole library as
// list_library_items does. Success means the picture and the entry were written and read back;
// otherwise the error comes with the index as it was and no new picture. The caller holds
// skin_library_lock.
Result<json::OrderedJson> add_saved_skin(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view variant, std::string_view png);

// The command bodies: listing, saving a base64 PNG, removing one skin (each answers the library).
Result<json::OrderedJson> list_saved_skins(const Store& store);
Result<json::OrderedJson> save_skin_from_png(const Store& store, std::string_view name, std::string_view png,
                                             std::string_view variant);
Result<json::OrderedJson> remove_saved_skin(const Store& store, std::string_view id);

}  // namespace velmora
