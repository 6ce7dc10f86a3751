/*
 * Turns a channel name into a manifest address and a manifest text into a checked list of files.
 * read_update_settings picks the address and passes it through check_update_url, the same rule
 * that validate_update_manifest applies to each file. After read_update_manifest has parsed the
 * text, assign_launcher_file_role must run before validation, because validation looks for a file
 * under the launcher's own name. compare_update_version then decides separately whether the offer
 * is newer. The functions keep no state between calls apart from the two record descriptions,
 * which are built once.
 */
#include "services/update_manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "core/app_config.h"
#include "platform/presence.h"
#include "platform/file_read.h"
#include "platform/update_platform.h"
#include "platform/url_parser.h"
#include "util/json_tree.h"
#include "util/names.h"
#include "util/unicode.h"
#include "util/versions.h"

namespace velmora {
namespace {

// Also the answer for a version that does not parse or is no safe name, not just for another
// channel or platform.
constexpr std::string_view kDifferentChannel = "Update is for a different channel or platform.";
constexpr std::string_view kInvalidFile = "Invalid update file.";

// The names the stage folder keeps at its top beside the update's files.
// The installer itself may be updated: its copy in the stage folder runs under a name of this list.
// Files written whole are staged beside their target under the name with the ".tmp" extension.
constexpr std::array<std::string_view, 13> kStageFolderNames = {
    platform::kStagedInstallerName, "install-plan.json",  "install-plan.tmp",     "install.log",
    "install-pending.txt",          "install-pending.tmp", "install-success.txt", "install-success.tmp",
    "install-error.txt",            "install-error.tmp",   "install-journal.json", "install-journal.tmp",
    "install.lock"};

// Checks the shape before the typed reader runs: the root and each element of "files" must be
// objects. All keys are walked, so a repeated "files" is checked too.
bool objects_only(const json::Node& manifest) {
  if (!manifest.is_object()) return false;
  for (std::size_t i = 0; i < manifest.keys.size(); ++i) {
    // A "files" that is not an array passes here and is left to the record reader.
    if (manifest.keys[i] != "files" || !manifest.items[i].is_array()) continue;
    for (const auto& file : manifest.items[i].items) {
      if (!file.is_object()) return false;
    }
  }
  return true;
}

// Windows reserves these names in any letter case and with any extension, so the caller passes the
// part before the first dot. "com1.txt" arrives as "com1" and is refused; "com10" has five
// characters and passes, as does "com0".
bool is_device_name(std::string_view stem) {
  const std::string upper = [&] {
    std::string text(stem);
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  }();
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
    return upper[3] >= '1' && upper[3] <= '9';
  }
  return false;
}

bool has_forbidden_character(std::string_view path) {
  std::size_t i = 0;
  while (i < path.size()) {
    // Unsigned, because a plain char may be negative: the byte C3 of "é" would then count as below
    // 0x20 and every non-ASCII name would be refused.
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // The slash is left out of the list because it separates folders; is_safe_update_path splits
    // at it.
    if (std::string_view("<>:\"|?*\\").find(static_cast<char>(byte)) != std::string_view::npos) return true;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < path.size()) {
      const auto next = static_cast<unsigned char>(path[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
    ++i;
  }
  return false;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The whole path is compared, so a name is taken only at the top of the stage folder:
// "Install.log" matches, "logs/install.log" does not.
bool is_stage_folder_name(std::string_view path) {
  for (auto name : kStageFolderNames) {
    if (equals_ignoring_ascii_case(path, name)) return true;
  }
  return false;
}

}  // namespace

// Built on the first call and shared by all later ones; the initialization of a local static is
// thread-safe, and the reference stays good until the program ends.
const json::Record<Download>& download_record() {
  static const json::Record<Download> record("Download", {
      json::field("path", &Download::path),
      json::field("role", &Download::role).optional(),
      json::field("url", &Download::url),
      json::field("size", &Download::size),
      json::field("sha256", &Download::sha256),
  });
  return record;
}

// The description of the files is nested in this one, so a change to download_record changes what
// a manifest accepts.
const json::Record<UpdateManifest>& update_manifest_record() {
  static const json::Record<UpdateManifest> record("UpdateManifest", {
      json::field("version", &UpdateManifest::version),
      json::field("channel", &UpdateManifest::channel),
      json::field("platform", &UpdateManifest::platform),
      json::field("files", &UpdateManifest::files, download_record()),
      json::field("build", &UpdateManifest::build).optional(),
  });
  return record;
}

Result<UpdateManifest> read_update_manifest(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree) return tree.error();
  // This has to come before the typed read, which gives the fields their values but is not relied
  // on to refuse other shapes.
  if (!objects_only(*tree)) return error_from_message("an update manifest and its files are objects");
  return update_manifest_record().read(*tree);
}

// A bare file name such as "launcher" has no parent and is refused; an empty folder would make
// later paths relative to the working directory. "/opt/velmora/launcher" gives "/opt/velmora".
Result<std::filesystem::path> launcher_folder(const Result<std::filesystem::path>& executable) {
  if (!executable || !executable->has_parent_path() || executable->parent_path().empty()) {
    return error_from_message(kLauncherFolderUnavailable);
  }
  return executable->parent_path();
}

// Three outcomes must be kept apart: an error, an address, and success with no value, which means
// the settings file does not list this channel. A settings file that exists decides alone; the
// service's address is not tried after it.
Result<std::optional<std::string>> read_update_settings(const Result<std::filesystem::path>& folder,
                                                        std::string_view channel) {
  if (!folder) return error_from_message(kLauncherFolderUnavailable);
  const auto path = *folder / kUpdateSettingsName;
  // Update settings that cannot be looked at are not taken for none: the default channels would be used instead.
  auto looked = platform::look_at(path, platform::Links::followed);
  if (!looked) return error_from_message("Unable to read update settings.");
  // Links were followed, so a link to a regular file counts as the settings file. With nothing
  // there, the built-in channels below apply.
  if (*looked && S_ISREG((*looked)->st_mode)) {
    auto text = read_whole_file(path, 2'000'000);
    if (!text) return error_from_message("Unable to read update settings.");
    auto tree = json::parse_tree(*text);
    if (!tree || !tree->is_object()) return error_from_message("Invalid update settings.");
    const json::Node* channels = nullptr;
    // The search goes on after a match in order to refuse a second "channels". The pointer leads
    // into the tree, which must stay unchanged and alive while it is used.
    for (std::size_t i = 0; i < tree->keys.size(); ++i) {
      if (tree->keys[i] != "channels") continue;
      if (channels) return error_from_message("Invalid update settings.");
      channels = &tree->items[i];
    }
    if (!channels || !channels->is_object()) return error_from_message("Invalid update settings.");
    const json::Node* address = nullptr;
    for (std::size_t i = 0; i < channels->keys.size(); ++i) {
      // Each entry must be a string, including those of channels not asked for, so one bad entry
      // refuses the file.
      if (!channels->items[i].value.is_string()) return error_from_message("Invalid update settings.");
      if (channels->keys[i] == channel) address = &channels->items[i];
    }
    if (!address) return std::optional<std::string>{};
    auto url = check_update_url(address->value.get<std::string>());
    if (!url) return url.error();
    return std::optional<std::string>{std::move(*url)};
  }
  // The name becomes part of the address, so only these two fixed words get that far; "preview"
  // ends in /launcher/updates/preview.json.
  if (channel != "stable" && channel != "preview") return error_from_message("Unknown update channel.");
  auto url = check_update_url(std::string(kVelmoraServiceBase) + "/launcher/updates/" + std::string(channel) + ".json");
  if (!url) return url.error();
  return std::optional<std::string>{std::move(*url)};
}

// The result may differ from the argument, so a caller about to make a request must use the
// returned text.
Result<std::string> check_update_url(std::string_view address) {
  // The flag lets schemes unknown to libcurl through the parser, so that they are refused below
  // with the message about HTTPS.
  auto url = platform::parse_url(address, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return error_from_message("Invalid update URL.");
  const auto scheme = platform::url_part(url.get(), CURLUPART_SCHEME);
  const auto host = platform::url_part(url.get(), CURLUPART_HOST);
  const auto user = platform::url_part(url.get(), CURLUPART_USER);
  const bool has_password = platform::url_part(url.get(), CURLUPART_PASSWORD).has_value();
  // The search for '#' also catches an address that ends in a bare '#', whether or not the parser
  // reports an empty fragment.
  const bool has_fragment = platform::url_part(url.get(), CURLUPART_FRAGMENT).has_value() ||
                            address.find('#') != std::string_view::npos;
  // An empty user name is let through, but a password that is present is refused even when it is
  // empty.
  if (scheme != "https" || !host || host->empty() || (user && !user->empty()) || has_password || has_fragment) {
    return error_from_message("Updates require HTTPS URLs without embedded credentials.");
  }
  // Only the host is replaced; the path, the query and a port stay as given. Host names ignore
  // letter case, hence the lowering before the comparison.
  if (ascii_lower(*host) == kVelmoraServiceAltHost) {
    const std::string service_host(kVelmoraServiceHost);
    if (platform::curl().url_set(url.get(), CURLUPART_HOST, service_host.c_str(), 0) != CURLUE_OK) {
      return error_from_message("Invalid update host.");
    }
  }
  auto text = platform::url_part(url.get(), CURLUPART_URL);
  if (!text) return error_from_message("Invalid update URL.");
  return *text;
}

// Takes the path apart at each slash and checks every segment. "bin/app.dll" gives "bin" and
// "app.dll" and passes; "/a", "a//b" and "a/" each give an empty segment and fail, which also
// rules out absolute paths. The limit of 239 counts bytes, not characters.
bool is_safe_update_path(std::string_view path) {
  if (path.empty() || path.size() > 239 || has_forbidden_character(path)) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    // Windows drops trailing spaces and dots, so "app." would name the same file as "app" there.
    if (segment.back() == ' ' || segment.back() == '.') return false;
    // The stem ends at the first dot, not the last: "nul.tar.gz" is tested as "nul". A name such
    // as ".config" has an empty stem and needs no test.
    const std::string_view stem = segment.substr(0, segment.find('.'));
    if (!stem.empty() && is_device_name(stem)) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The path given by the manifest is overwritten, so a launcher that was renamed locally is still
// the file replaced. Files without a role are left alone, and no launcher at all is no error here.
// On failure some paths may already be changed, so the manifest must not be used further.
Status assign_launcher_file_role(UpdateManifest& manifest, std::string_view launcher_name) {
  if (!is_safe_update_path(launcher_name) || launcher_name.find('/') != std::string_view::npos) {
    return error_from_message("Invalid launcher filename.");
  }
  std::size_t launchers = 0;
  for (auto& file : manifest.files) {
    if (file.role == "launcher") {
      file.path = std::string(launcher_name);
      ++launchers;
    } else if (!file.role.empty()) {
      return error_from_message("Unsupported update file role.");
    }
  }
  if (launchers > 1) return error_from_message("Duplicate launcher update.");
  return {};
}

Result<std::uint64_t> validate_update_manifest(const UpdateManifest& manifest, std::string_view channel,
                                               std::string_view launcher_name) {
  if (manifest.channel != channel || manifest.platform != platform::kUpdatePlatform) {
    return error_from_message(kDifferentChannel);
  }
  auto version = parse_semantic_version(manifest.version);
  if (!version || !is_safe_name(manifest.version)) return error_from_message(kDifferentChannel);
  // "2.1.0-beta.1" is refused on "stable" but may be offered on other channels.
  if (channel == "stable" && !version->prerelease.empty()) {
    return error_from_message("Preview builds are not offered on the stable channel.");
  }
  if (manifest.files.empty() || manifest.files.size() > kMaxUpdateFiles) {
    return error_from_message("Invalid update file list.");
  }
  std::vector<std::string> lowered;
  lowered.reserve(manifest.files.size());
  // Lowered beyond ASCII, since paths that differ only in case are one file on a file system that
  // ignores case.
  for (const auto& file : manifest.files) lowered.push_back(to_lower_full(file.path));
  // A path that is another plus a staging suffix would share that file's staging name.
  std::vector<std::string> staged_names = lowered;
  // Only the copy is sorted, for the binary search below; lowered must keep the order of the
  // manifest because it is indexed together with the files.
  std::sort(staged_names.begin(), staged_names.end());

  std::uint64_t total = 0;
  bool has_launcher = false;
  bool has_window_module = false;
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    const auto& file = manifest.files[i];
    // The update may replace neither the channel settings nor the files the installation keeps in
    // the stage folder. An empty file is refused as well.
    bool valid = is_safe_update_path(file.path) && !equals_ignoring_ascii_case(file.path, kUpdateSettingsName) &&
                 !is_stage_folder_name(file.path) && file.sha256.size() == 64 &&
                 file.sha256.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos && file.size >= 1 &&
                 file.size <= kMaxUpdateFileSize;
    // Comparing with earlier entries is enough, as the second of two equal paths is the one that
    // fails.
    for (std::size_t j = 0; valid && j < i; ++j) valid = lowered[j] != lowered[i];
    for (std::string_view suffix : {".partial", ".velm-new"}) {
      if (!valid || !lowered[i].ends_with(suffix)) continue;
      // "app.bin.partial" is refused when "app.bin" is also listed, because that is where
      // "app.bin" is staged; "notes.partial" without a "notes" passes.
      const std::string base = lowered[i].substr(0, lowered[i].size() - suffix.size());
      valid = !std::binary_search(staged_names.begin(), staged_names.end(), base);
    }
    if (!valid) return error_from_message(kInvalidFile);
    // Only the verdict is used; the manifest is const and keeps the address as written.
    if (auto url = check_update_url(file.url); !url) return url.error();
    // Four files of the largest size add up to exactly 8,589,934,592 and pass; one more byte is
    // refused. The first comparison catches a sum that wraps around.
    if (total + file.size < total || total + file.size > kMaxUpdateTotalSize) {
      return error_from_message("Update is too large.");
    }
    total += file.size;
    // Both flags are judged after the loop, so a bad file entry is reported before a missing
    // launcher or window module.
    if (equals_ignoring_ascii_case(file.path, launcher_name)) has_launcher = true;
    if (equals_ignoring_ascii_case(file.path, platform::kLauncherWindowModule)) has_window_module = true;
  }
  if (!has_launcher) return error_from_message("Update does not contain this launcher executable.");
  if (!has_window_module) {
    return error_from_message("Update does not contain the window module " +
                              std::string(platform::kLauncherWindowModule) + ".");
  }
  return total;
}

// The version order decides first; metadata and then build count only when it finds the two equal.
// An older offer is answered with false, not an error.
Result<bool> compare_update_version(std::string_view offered, std::uint64_t offered_build, std::string_view running,
                                    std::uint64_t running_build) {
  auto offered_version = parse_semantic_version(offered);
  if (!offered_version) return error_from_message("Invalid update version.");
  auto running_version = parse_semantic_version(running);
  if (!running_version) return error_from_message("Invalid installed version.");
  const int order = compare_semantic_versions(*offered_version, *running_version);
  if (order > 0) return true;
  const auto metadata = [](std::string_view text) {
    const auto plus = text.find('+');
    return plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
  };
  // "1.4.0" with build 12 is newer than "1.4.0" with build 11; the same build is not newer, so an
  // installed update is not offered again.
  if (order == 0 && metadata(offered) == metadata(running)) return offered_build > running_build;
  // With different metadata the build numbers are ignored and the texts are compared byte by byte:
  // "1.4.0+b" is newer than "1.4.0+a", and a version without metadata sorts below both.
  if (order == 0) return metadata(offered) > metadata(running);
  return false;
}

}  // namespace velmora
