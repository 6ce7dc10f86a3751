/*
 * Keeps saved skins in a folder where each picture is named by the SHA-256 of its bytes, so the
 * same picture saved twice is one entry and a changed file shows itself on reading. The command
 * functions at the end take the lock, resolve the folder and pass it to the functions that do the
 * file work, which take no lock themselves. Saving writes the picture before the index names it,
 * and removal works the other way round, so stopping between the two steps leaves at worst a
 * picture without an entry. A successful command answers with the library read anew from disk.
 */
#include "community/skin_library.h"

#include <algorithm>
#include <system_error>

#include "community/skin_png.h"
#include "core/store.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "util/base64.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/unicode.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndexName = "library.json";
constexpr std::size_t kSkinSaveMaxBase64 = 350'000;

// Whole path components of `inner` begin with those of `outer`.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  // Comparing components instead of text keeps /a/bc from counting as inside /a/b. Equal paths
  // count as inside.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

Result<std::vector<SavedSkin>> parse_index(std::string_view text) {
  const auto invalid = [] { return error_from_message("Skin library index is invalid."); };
  auto parsed = json::parse_value(text);
  // Exactly 100 entries still pass. One bad element refuses the whole index, since skipping it
  // would drop that skin for good at the next save.
  if (!parsed || !parsed->is_array() || parsed->size() > kSkinLibraryMaxEntries) return invalid();
  std::vector<SavedSkin> entries;
  for (const auto& element : *parsed) {
    if (!element.is_object()) return invalid();
    SavedSkin skin;
    for (auto [key, field] : {std::pair{"id", &skin.id}, {"name", &skin.name}, {"variant", &skin.variant}}) {
      auto found = element.find(key);
      if (found == element.end() || !found->is_string()) return invalid();
      *field = found->get<std::string>();
    }
    // The id becomes a file name, so limiting it to 64 hex digits keeps separators and ".." out of
    // the path.
    if (!is_skin_id(skin.id) || (skin.variant != "classic" && skin.variant != "slim")) return invalid();
    entries.push_back(std::move(skin));
  }
  return entries;
}

Status write_index(const fs::path& folder, const std::vector<SavedSkin>& entries) {
  json::OrderedJson array = json::OrderedJson::array();
  for (const auto& entry : entries) array.push_back(saved_skin_record().write(entry));
  std::string text;
  try {
    // A throw while serialising turns into an error here, before the file on disk is touched.
    text = json::to_pretty(array);
  } catch (const std::exception&) {
    return error_from_message("Unable to save skin library.");
  }
  return write_file_atomically(folder / kIndexName, text);
}

// A name as stored: trimmed, 1 to 32 characters, no control characters.
Result<std::string> checked_skin_name(std::string_view name) {
  std::string trimmed = trim_unicode_whitespace(name);
  const std::size_t length = count_scalar_values(trimmed);
  // The length counts Unicode scalar values, not bytes: 32 letters "é" take 64 bytes in UTF-8 and
  // still pass. Trimming comes first, so a name of spaces alone has length 0.
  if (length == 0 || length > 32 || contains_control_char(trimmed))
    return error_from_message("Choose a skin name with 1\u201332 characters.");
  return trimmed;
}

}  // namespace

Guarded<SkinLibraryFiles>& skin_library_lock() {
  static Guarded<SkinLibraryFiles> lock;
  return lock;
}

bool is_skin_id(std::string_view id) { return is_hex_text(id, 64); }

Result<fs::path> skin_library_folder(const Store& store) { return skin_library_folder(store.settings_path); }

Result<fs::path> skin_library_folder(const fs::path& settings_path) {
  const fs::path parent = settings_path.parent_path();
  if (parent.empty()) return error_from_message("Launcher folder unavailable.");
  std::error_code ec;
  // canonical fails on a path that does not exist, so the data folder must already be there; only
  // `skins` is created.
  const fs::path data = fs::canonical(parent, ec);
  if (ec) return error_from_message("Launcher folder unavailable.");
  const fs::path skins = data / "skins";
  fs::create_directories(skins, ec);
  if (ec) return error_from_message("Unable to open skin library.");
  const fs::path folder = fs::canonical(skins, ec);
  if (ec) return error_from_message("Unable to open skin library.");
  // Resolving `skins` has followed links by now, so a `skins` that links to a folder elsewhere
  // shows its real place and is refused.
  if (!lies_inside(folder, data)) return error_from_message("Skin library leaves the launcher directory.");
  return folder;
}

Result<std::vector<SavedSkin>> read_skin_library_index(const fs::path& folder) {
  auto text = read_whole_file(folder / kIndexName, kSkinIndexMaxBytes);
  if (!text) {
    // Only a library that was never saved is empty: an index that exists but cannot be read must
    // not be taken for an empty one, or the next save would write it over the whole library.
    switch (text.error().kind) {
      case FileReadError::missing: return std::vector<SavedSkin>{};
      case FileReadError::too_large: return error_from_message("Skin library index is too large.");
      case FileReadError::unreadable: return error_from_message("Unable to read skin library.");
    }
  }
  return parse_index(*text);
}

const SavedSkin* find_saved_skin(const std::vector<SavedSkin>& entries, std::string_view id) {
  for (const auto& entry : entries)
    if (entry.id == id) return &entry;
  return nullptr;
}

Result<std::string> read_saved_skin_png(const fs::path& folder, const SavedSkin& entry) {
  auto bytes = read_whole_file(folder / (entry.id + ".png"), kLibrarySkinMaxBytes);
  // The library never writes a bigger file, so a bigger one was changed by someone else.
  if (!bytes && bytes.error() == FileReadError::too_large) return error_from_message("Saved skin changed outside the launcher.");
  if (!bytes) return error_from_message("Saved skin is missing.");
  if (sha256_hex(*bytes) != entry.id) return error_from_message("Saved skin changed outside the launcher.");
  // The variant comes from the index, not from the picture, so a matching hash is not enough: a 64
  // × 32 picture whose entry says "slim" is refused here.
  if (auto valid = validate_skin_png(*bytes, entry.variant); !valid) return valid.error();
  return std::move(*bytes);
}

Result<json::OrderedJson> list_library_items(const fs::path& folder) {
  auto entries = read_skin_library_index(folder);
  if (!entries) return entries.error();
  json::OrderedJson items = json::OrderedJson::array();
  for (const auto& entry : *entries) {
    auto png = read_saved_skin_png(folder, entry);
    if (!png) return png.error();
    json::OrderedJson item = saved_skin_record().write(entry);
    item["image"] = png_data_url(*png);
    items.push_back(std::move(item));
  }
  return items;
}

Result<json::OrderedJson> add_saved_skin(const fs::path& folder, std::string_view name, std::string_view variant,
                                         std::string_view png) {
  auto trimmed = checked_skin_name(name);
  if (!trimmed) return trimmed.error();
  if (png.size() > kLibrarySkinMaxBytes) return error_from_message("Skin PNG must be under 256 KB for the local library.");
  // This also limits the variant to "classic" or "slim", which parse_index demands when the index
  // is read again.
  if (auto valid = validate_skin_png(png, variant); !valid) return valid.error();
  auto entries = read_skin_library_index(folder);
  if (!entries) return entries.error();
  const std::string id = sha256_hex(png);
  // A full library still takes a picture it already holds, because the old entry is replaced and
  // the count stays at 100.
  if (entries->size() >= kSkinLibraryMaxEntries && !find_saved_skin(*entries, id))
    return error_from_message("The skin library contains 100 skins.");
  // The answer matches the disk: a save that cannot be read back whole is taken back, so no entry
  // is left without its picture and no new picture without its entry.
  const std::vector<SavedSkin> before = *entries;
  // Decides what undoing may delete: the picture of a known id belongs to the earlier entry and
  // has to stay, while a new one goes.
  const bool known = find_saved_skin(before, id) != nullptr;
  const fs::path picture = folder / (id + ".png");
  auto drop_new_picture = [&] {
    if (known) return;
    std::error_code ignored;
    fs::remove(picture, ignored);
  };
  if (auto written = write_file_atomically(picture, png); !written) return written.error();
  const SavedSkin added{id, *trimmed, std::string(variant)};
  // Checked before the index is touched, so a failure here has only the picture to undo.
  if (auto read_back = read_saved_skin_png(folder, added); !read_back) {
    drop_new_picture();
    return read_back.error();
  }
  // Erasing before appending keeps one entry per id, now last and with the new name and variant.
  std::erase_if(*entries, [&](const SavedSkin& entry) { return entry.id == id; });
  entries->push_back(added);
  if (auto written = write_index(folder, *entries); !written) {
    drop_new_picture();
    return written.error();
  }
  // Listing reads every picture, so another entry that is missing or damaged also fails this save
  // and has it undone.
  auto listed = list_library_items(folder);
  if (!listed) {
    (void)write_index(folder, before);
    drop_new_picture();
  }
  return listed;
}

Result<json::OrderedJson> list_saved_skins(const Store& store) {
  auto lock = skin_library_lock().lock_or(kSkinLibraryBusyText);
  if (!lock) return lock.error();
  auto folder = skin_library_folder(store);
  if (!folder) return folder.error();
  return list_library_items(*folder);
}

Result<json::OrderedJson> save_skin_from_png(const Store& store, std::string_view name, std::string_view png,
                                             std::string_view variant) {
  // A coarse limit on the text before decoding. 262,144 bytes need 349,528 base64 characters, so
  // the largest allowed picture fits; 350,000 characters can hold 262,500 bytes, which
  // add_saved_skin then refuses by its exact limit.
  if (png.size() > kSkinSaveMaxBase64) return error_from_message("Skin PNG must be under 256 KB.");
  auto bytes = base64_decode_strict(png);
  if (!bytes) return error_from_message("Invalid skin PNG.");
  // Decoding is done by now, so the lock is held for checks and file work only. It lasts until the
  // function returns, which covers the undo steps as well.
  auto lock = skin_library_lock().lock_or(kSkinLibraryBusyText);
  if (!lock) return lock.error();
  auto folder = skin_library_folder(store);
  if (!folder) return folder.error();
  return add_saved_skin(*folder, name, variant, *bytes);
}

Result<json::OrderedJson> remove_saved_skin(const Store& store, std::string_view id) {
  // The id comes from the caller and ends up in a file name, so its form is checked before any
  // path is built.
  if (!is_skin_id(id)) return error_from_message("Invalid skin ID.");
  auto lock = skin_library_lock().lock_or(kSkinLibraryBusyText);
  if (!lock) return lock.error();
  auto folder = skin_library_folder(store);
  if (!folder) return folder.error();
  auto entries = read_skin_library_index(*folder);
  if (!entries) return entries.error();
  // The comparison is exact, so an id in the other letter case passes the check above but is not
  // found here.
  if (!find_saved_skin(*entries, id)) return error_from_message("Skin not found.");
  std::erase_if(*entries, [&](const SavedSkin& entry) { return entry.id == id; });
  if (auto written = write_index(*folder, *entries); !written) return written.error();
  std::error_code ec;
  // remove answers false without an error code when the file was already gone, so both conditions
  // are tested. Either way the entry has left the index by now, which is why the text says the
  // skin was removed.
  if (!fs::remove(*folder / (std::string(id) + ".png"), ec) || ec)
    return error_from_message("Skin removed; its image could not be deleted.");
  return list_library_items(*folder);
}

}  // namespace velmora
