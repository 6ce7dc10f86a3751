/*
 * Turns a chosen archive or installed instance folder into an ImportSource, a list of files with
 * sizes plus a manifest, and sums that up as an ImportCandidate. inspect_import_source resolves
 * the path, lists the files through open_archive or open_folder, applies the size limits and then
 * looks for a manifest. For archives a single enclosing folder is stripped first, because manifest
 * names are looked up below that prefix. read_pack_manifest works on the finished source and
 * reports problems as notes instead of failing. Throughout, something that is absent is skipped,
 * while something that cannot be examined is an error.
 */
#include "imports/source_inspection.h"

#include <sys/stat.h>

#include <cerrno>

#include "imports/curseforge_instance.h"
#include "imports/instance_metadata.h"
#include "platform/own_attributes.h"
#include "platform/presence.h"
#include "util/json_lookup.h"
#include "util/json_parse.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// Compared with the archive's full entry count, so folder entries count too.
constexpr std::size_t kArchiveEntryLimit = 10000;
// 2 MiB, or 2 * 1024 * 1024 bytes; a larger manifest is treated as absent.
constexpr std::size_t kManifestLimit = 2097152;

// In an installed instance these folders and options.txt are what gets listed; worlds, logs and
// the like are left out.
constexpr std::string_view kContentFolders[] = {"mods",        "custom_mods", "config",  "defaultconfigs",
                                                "resourcepacks", "shaderpacks", "kubejs", "scripts"};
// Tried in this order, and the first that parses as JSON wins, so a pack index is preferred to a
// launcher's own files.
constexpr std::string_view kManifestNames[] = {"modrinth.index.json", "manifest.json", "minecraftinstance.json",
                                               "profile.json", "instance.json"};
// Top-level names that are pack content themselves. An archive holding nothing but "mods/..." must
// keep that folder, not lose it as a wrapper.
constexpr std::string_view kNotWrappingFolders[] = {"mods",        "config",        "kubejs",         "scripts",
                                                    "overrides",   "custom_mods",   "shaderpacks",    "resourcepacks",
                                                    "defaultconfigs", "client-overrides"};

// The upper four bits of a Unix mode give the file type, and 0xA000 is a symbolic link: 0xA1FF is
// one, 0x81A4 is a regular file. An entry without a Unix mode does not count as a link.
bool is_link_entry(const ZipEntry& entry) { return entry.unixMode && (*entry.unixMode & 0xF000) == 0xA000; }

Result<ImportSource> open_archive(const std::filesystem::path& canonical) {
  // Lowercased first, so "Pack.ZIP" is accepted.
  const std::string extension = ascii_lower(canonical.extension().native());
  if (extension != ".mrpack" && extension != ".zip")
    return error_from_message("Choose a .mrpack, .zip, or installed instance folder.");
  // Anything but a plain file (a pipe, a device) is never opened: it could block or never end.
  auto attributes = platform::own_attributes(canonical);
  if (!attributes) return import_failed(attributes.error().message);
  if (attributes->kind != platform::PathKind::regular)
    return error_from_message("Choose a .mrpack, .zip, or installed instance folder.");
  auto archive = ZipReader::open(canonical);
  if (!archive) return import_failed(archive.error().message);
  if (archive->entries().size() > kArchiveEntryLimit) return error_from_message("Archive contains too many files.");
  ImportSource source;
  // A single bad file entry refuses the whole archive instead of being skipped. Folder entries
  // hold no data and are not listed.
  for (const auto& entry : archive->entries()) {
    if (entry.folder) continue;
    if (!is_safe_relative_path(entry.name) || is_link_entry(entry))
      return error_from_message("Archive contains an unsafe path or symbolic link.");
    source.files.push_back({entry.name, entry.size});
  }
  source.root = canonical;
  // The open reader is kept with the source, so later manifest reads use the same archive. The
  // file list has its own copies of names and sizes and does not depend on the move.
  source.archive = std::make_shared<ZipReader>(std::move(*archive));
  return source;
}

// A content folder that is a link is listed only in LabyMod's case: the instance's overlay links
// to the launcher's own copy of the same instance's folder.
// A link whose target cannot be looked at is an error, not a link to leave out.
Result<bool> labymod_link_target_fits(const std::filesystem::path& root, const std::filesystem::path& link,
                                      std::string_view content) {
  // The first two tests look at the path alone and require the layout instances/<x>/overlay; a
  // link in an ordinary instance is turned down before its target is touched.
  if (root.filename() != "overlay") return false;
  const auto instance = root.parent_path();
  const std::string x = instance.filename().native();
  if (!is_safe_name(x) || instance.parent_path().filename() != "instances") return false;
  std::error_code ec;
  const auto target = std::filesystem::canonical(link, ec);
  if (ec) {
    if (platform::means_absent(ec.value()) || ec.value() == ELOOP) return false;  // a dangling link, or a loop
    return import_failed(platform::path_error_text("Unable to look at", link, ec.value()));
  }
  auto looked = platform::look_at(target, platform::Links::followed);
  if (!looked) return import_failed(looked.error().message);
  if (!*looked || !S_ISDIR((*looked)->st_mode)) return false;
  std::vector<std::string> parts;
  for (const auto& part : target) parts.push_back(part.native());
  // For the root /a/instances/x/overlay, a "mods" link to /b/labymod-neo/instances/x/mods fits,
  // while one to /b/labymod-neo/instances/y/mods or to .../x/config does not.
  const std::vector<std::string> tail = {"labymod-neo", "instances", x, std::string(content)};
  // A shorter target would put the start of the comparison before the first part.
  if (parts.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), parts.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

Result<ImportSource> open_folder(const std::filesystem::path& canonical) {
  ImportSource source;
  source.root = canonical;
  // A folder that cannot be looked at is never taken for one that is not there: the source would
  // be read without it and the copy or the pack silently miss its files.
  for (std::string_view inner : {".minecraft", "minecraft", "overlay"}) {
    // The first of these names that leads to a folder becomes the game folder, links included, so
    // that a linked one is noticed and refused below instead of being passed over. If none exists,
    // the chosen folder itself is the root.
    auto looked = platform::look_at(canonical / inner, platform::Links::followed);
    if (!looked) return import_failed(looked.error().message);
    if (*looked && S_ISDIR((*looked)->st_mode)) {
      source.root = canonical / inner;
      break;
    }
  }
  // Looks at the root itself without following it, which is where a linked inner folder is turned
  // away.
  auto root_attributes = platform::own_attributes(source.root);
  if (!root_attributes) return import_failed(root_attributes.error().message);
  if (root_attributes->kind != platform::PathKind::directory)
    return error_from_message("Choose the real game folder, not a linked directory.");
  for (auto name : kContentFolders) {
    const auto folder = source.root / name;
    auto looked = platform::look_at(folder);
    if (!looked) return import_failed(looked.error().message);
    if (!*looked) continue;
    const mode_t mode = (*looked)->st_mode;
    // Real folders are walked and links need labymod_link_target_fits; anything else under the
    // name, such as a plain file, is passed over without an error.
    bool walk = S_ISDIR(mode);
    if (S_ISLNK(mode)) {
      auto fits = labymod_link_target_fits(source.root, folder, name);
      if (!fits) return fits.error();
      walk = *fits;
    }
    if (walk) {
      if (auto walked = walk_import_source(source.root, folder, source.files); !walked) return walked.error();
    }
  }
  // A linked options.txt is left out like any other link (it could not be read for the copy).
  auto options = platform::look_at(source.root / "options.txt");
  if (!options) return import_failed(options.error().message);
  if (*options && S_ISREG((*options)->st_mode))
    source.files.push_back({"options.txt", static_cast<std::uint64_t>((*options)->st_size)});
  return source;
}

// Strips the one folder that some archives put around their contents. "Pack/manifest.json" and
// "Pack/overrides/a.txt" become "manifest.json" and "overrides/a.txt", with the prefix "Pack/". A
// pack manifest at the top level, or a first file without a folder, shows that there is no
// wrapper.
void find_wrapping_folder(ImportSource& source) {
  if (source.files.empty()) return;
  for (const auto& file : source.files) {
    if (file.path == "modrinth.index.json" || file.path == "manifest.json") return;
  }
  const std::string& first = source.files.front().path;
  const std::size_t slash = first.find('/');
  if (slash == std::string::npos) return;
  const std::string top = first.substr(0, slash);
  for (auto name : kNotWrappingFolders) {
    if (top == name) return;
  }
  // The slash belongs to the comparison, so "Pack2/a.txt" does not count as lying inside "Pack".
  const std::string prefix = top + "/";
  for (const auto& file : source.files) {
    if (file.path.compare(0, prefix.size(), prefix) != 0) return;
  }
  // Paths are changed only after the loop above has accepted each of them, so the list is never
  // left half stripped.
  for (auto& file : source.files) file.path.erase(0, prefix.size());
  // The names inside the archive still carry the folder, so lookups there must put this prefix
  // back.
  source.prefix = prefix;
}

// The manifest `name` of the source, nothing when it has none (or one that is a link, too large
// or no JSON); a manifest that is there but cannot be looked at or read is an error, never taken
// for none: the import would go on as another kind of source.
Result<std::optional<json::Json>> read_manifest(const ImportSource& source, std::string_view name) {
  if (source.archive) {
    if (!find_zip_entry(*source.archive, source.prefix + std::string(name))) return std::optional<json::Json>();
  } else {
    auto looked = platform::look_at(source.root / std::string(name));
    if (!looked) return import_failed(looked.error().message);
    // Checked before reading, so an oversized file in a folder is not loaded just to be dropped.
    if (!*looked || !S_ISREG((*looked)->st_mode) || static_cast<std::uint64_t>((*looked)->st_size) > kManifestLimit)
      return std::optional<json::Json>();
  }
  auto bytes = check_source_file(source, name);
  if (!bytes) return bytes.error();
  // Covers archive entries, whose size was not checked above, and a file that grew since it was
  // looked at.
  if (bytes->size() > kManifestLimit) return std::optional<json::Json>();
  auto parsed = json::parse_value(*bytes);
  // Broken JSON counts as no manifest, which lets the caller go on to the next name.
  if (!parsed) return std::optional<json::Json>();
  return std::optional<json::Json>(std::move(*parsed));
}

// Finds the Minecraft version by trying the Modrinth index, the CurseForge manifest and then flat
// keys. The first key present wins whatever its type: a number there hides a usable text under a
// later key. The pointer leads into `manifest` and is valid no longer than it.
const json::Json* first_present_pointer(const json::Json& manifest) {
  if (const json::Json* v = json::find_path(manifest, {"dependencies", "minecraft"})) return v;
  if (const json::Json* v = json::find_path(manifest, {"minecraft", "version"})) return v;
  for (std::string_view key : {"game_version", "gameVersion", "minecraftVersion"}) {
    if (const json::Json* v = json::find_path(manifest, {key})) return v;
  }
  return nullptr;
}

// The loader keys under "dependencies" count by their presence; their versions are not read.
// Without one, the first entry of "modLoaders" alone is judged by the start of its id:
// "fabric-0.15.7" gives "fabric-standalone" and "forge-47.2.0" gives "forge". An unknown loader
// gives nothing.
std::optional<std::string> manifest_runtime(const json::Json& manifest) {
  if (json::find_path(manifest, {"dependencies", "fabric-loader"})) return "fabric-standalone";
  if (json::find_path(manifest, {"dependencies", "neoforge"})) return "neoforge";
  if (json::find_path(manifest, {"dependencies", "forge"})) return "forge";
  const json::Json* loaders = json::find_path(manifest, {"minecraft", "modLoaders"});
  if (loaders == nullptr || !loaders->is_array() || loaders->empty()) return std::nullopt;
  const std::string* id = json::text_at((*loaders)[0], {"id"});
  if (id == nullptr) return std::nullopt;
  const std::size_t length = count_scalar_values(*id);
  if (length > 5 && id->starts_with("fabric")) return "fabric-standalone";
  if (length > 7 && id->starts_with("neoforge")) return "neoforge";
  if (id->starts_with("forge")) return "forge";
  return std::nullopt;
}

}  // namespace

// Built on the first call and shared from then on. The quoted names are the JSON keys, so renaming
// one changes the format for its readers.
const json::Record<ImportCandidate>& import_candidate_record() {
  static const json::Record<ImportCandidate> record("ImportCandidate", {
      json::field("name", &ImportCandidate::name),
      json::field("version", &ImportCandidate::version),
      json::field("runtime", &ImportCandidate::runtime),
      json::field("files", &ImportCandidate::files),
      json::field("source", &ImportCandidate::source),
      json::field("notes", &ImportCandidate::notes),
      json::field("canImport", &ImportCandidate::canImport),
      json::field("needsCurseFiles", &ImportCandidate::needsCurseFiles),
  });
  return record;
}

Result<ImportSource> inspect_import_source(std::string_view path_text) {
  if (!platform::is_absolute_path_text(path_text)) return error_from_message("Choose an absolute instance folder or archive path.");
  const std::filesystem::path path{std::string(path_text)};
  auto attributes = platform::own_attributes(path);
  if (!attributes) return import_failed(attributes.error().message);
  // This must come before canonical(), which would resolve the link and hide that there was one.
  if (attributes->kind == platform::PathKind::link)
    return error_from_message("Choose the real source folder, not a linked directory.");
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return import_failed(ec.message());
  // Pipes, devices and other kinds also take the archive path, where open_archive refuses what is
  // not a regular file.
  const bool archive = attributes->kind != platform::PathKind::directory;
  auto opened = archive ? open_archive(canonical) : open_folder(canonical);
  if (!opened) return opened.error();
  ImportSource source = std::move(*opened);
  std::uint64_t total = 0;
  bool too_large = false;
  // The flag is never cleared, so one oversized file is enough to refuse the source. A size
  // exactly at a limit still passes.
  for (const auto& file : source.files) {
    if (file.size > kSourceFileLimit) too_large = true;
    total += file.size;
    if (total > kSourceTotalLimit) too_large = true;
  }
  if (too_large) return error_from_message("Import exceeds the 256 MB per file or 4 GB total limit.");
  // Has to run before the manifests are read, since read_manifest builds archive names from
  // source.prefix.
  if (archive) find_wrapping_folder(source);
  source.manifest = nullptr;
  for (auto name : kManifestNames) {
    auto manifest = read_manifest(source, name);
    if (!manifest) return manifest.error();
    if (*manifest) {
      source.manifest = std::move(**manifest);
      break;
    }
  }
  if (!archive) {
    // Launchers often keep their instance file beside the game folder. When /a/pack was chosen and
    // /a/pack/.minecraft became the root without a manifest of its own, the same names are tried
    // in /a/pack. `outer` serves just for this search and adds no files.
    if (source.manifest.is_null() && source.root != canonical) {
      ImportSource outer;
      outer.root = canonical;
      for (auto name : kManifestNames) {
        auto manifest = read_manifest(outer, name);
        if (!manifest) return manifest.error();
        if (*manifest) {
          source.manifest = std::move(**manifest);
          break;
        }
      }
    }
    // For folders the result replaces the manifest, which may still be null at this point. An
    // archive without a manifest keeps null.
    source.manifest = detect_instance_metadata(source.root, source.manifest);
  }
  return source;
}

// Expects a source from inspect_import_source. It returns no error: what stands in the way is put
// into the notes, and a failed CurseForge lookup also clears canImport.
ImportCandidate read_pack_manifest(const ImportSource& source, const std::optional<std::filesystem::path>& support_folder) {
  const json::Json& manifest = source.manifest;
  ImportCandidate candidate;
  // A version that is not text is treated as missing, which adds the note asking the user to
  // select one.
  if (const json::Json* version = first_present_pointer(manifest); version && version->is_string())
    candidate.version = version->get<std::string>();
  candidate.runtime = manifest_runtime(manifest);
  // The key's presence alone marks a CurseForge manifest; its value is not compared.
  const bool curseforge = json::find_path(manifest, {"manifestType"}) != nullptr;
  candidate.notes.push_back("Client-specific mods are excluded. Minecraft settings and keybinds come from options.txt.");
  if (curseforge) {
    const json::Json* files = json::find_path(manifest, {"files"});
    if (files && files->is_array() && !files->empty()) {
      std::optional<std::filesystem::path> folder = support_folder;
      // Without a support folder an installed instance is searched from its own root. An archive
      // has no such folder, so the lookup is then called with none.
      if (!folder && !source.archive) folder = source.root;
      auto found = read_curseforge_instance(manifest, folder);
      if (found) {
        candidate.notes.push_back(std::to_string(found->size()) +
                                  " referenced files found in installed CurseForge instances; no API key needed.");
      } else {
        candidate.notes.push_back(found.error().message);
        candidate.canImport = false;
      }
    }
  }
  if (!candidate.version) candidate.notes.push_back("Select the source Minecraft version before importing.");
  std::string name;
  if (const std::string* given = json::text_at(manifest, {"name"})) {
    name = *given;
  } else {
    // An archive loses its extension, so "My Pack.zip" suggests "My Pack"; a folder keeps its full
    // name. File names need not be valid UTF-8, hence the check and the fixed fallback.
    const std::string base = source.archive ? source.root.stem().native() : source.root.filename().native();
    name = is_valid_utf8(base) && !base.empty() ? base : "Imported instance";
  }
  // Cut by Unicode characters, not bytes, so a multi-byte character at the limit is not split.
  candidate.name = first_scalar_values(name, 24);
  // CurseForge is tested first, so a manifest with both "manifestType" and "formatVersion" is
  // reported as CurseForge.
  if (curseforge) candidate.source = "CurseForge";
  else if (json::find_path(manifest, {"formatVersion"})) candidate.source = "Modrinth";
  else if (const std::string* client = json::text_at(manifest, {"_client"})) candidate.source = *client;
  else candidate.source = "Local instance";
  candidate.files = source.files.size();
  // Computed last because it depends on the lookup's outcome: it is set when a CurseForge pack's
  // referenced files could not be found locally.
  candidate.needsCurseFiles = curseforge && !candidate.canImport;
  return candidate;
}

}  // namespace velmora
