/*
 * Turns one instance into a Modrinth pack archive. export_instance_as_mrpack copies the profile
 * out of the settings, takes the content lock and then the instance lock, and has the chosen files
 * hashed on a background task. It then settles the loader version, asks Modrinth about the hashes
 * and passes the results, with both locks, to run_export_writer. The locks come before the first
 * file is read, because the writer relies on the hashes taken here. Errors travel back as Result
 * values, and the first one ends the export.
 */
#include "imports/pack_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/async_runtime.h"
#include "core/instance_folders.h"
#include "core/launch_content.h"
#include "core/runtime_kind.h"
#include "imports/conversion_client.h"
#include "imports/pack_prepare.h"
#include "imports/source_inspection.h"
#include "instances/instance_removal.h"
#include "modrinth/content_manager.h"
#include "platform/file_read.h"
#include "platform/file_stamp.h"
#include "platform/presence.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_hosts.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/names.h"
#include "util/parallel_work.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// Bounds both the local JSON files and the answer of the Fabric meta service: 2 MiB each.
constexpr std::uint64_t kOptionalJsonLimit = 2097152;
constexpr std::size_t kHashesPerRequest = 100;
constexpr std::string_view kFabricUnavailable = "Fabric loader version unavailable. Start this instance once before exporting.";
constexpr std::string_view kLoaderUnavailable = "Loader version unavailable. Start this instance once before exporting.";
constexpr std::string_view kFabricLoaderPrefix = "net.fabricmc:fabric-loader:";

Error task_failed() { return import_failed("the background task ended abnormally."); }

// A missing document, one that is not an object, a missing key and a value that is not a string
// all give the same empty answer, so the caller moves on to its next source.
std::optional<std::string> text_member(const std::optional<json::Json>& document, std::string_view key) {
  if (!document || !document->is_object()) return std::nullopt;
  auto found = document->find(key);
  if (found == document->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Takes the version from the first library whose name starts with the Fabric loader prefix:
// "net.fabricmc:fabric-loader:0.15.7" gives "0.15.7". An empty optional means the file does not
// tell; an error means it could not be read, and ends the search.
Result<std::optional<std::string>> fabric_runtime_loader(const std::filesystem::path& data_folder,
                                                         const std::string& version) {
  auto read = read_optional_json_file(data_folder / "fabric-runtimes" / version / "fabric.json");
  if (!read) return read.error();
  const std::optional<json::Json>& document = *read;
  if (!document || !document->is_object()) return std::optional<std::string>();
  auto libraries = document->find("libraries");
  if (libraries == document->end() || !libraries->is_array()) return std::optional<std::string>();
  for (const auto& library : *libraries) {
    if (!library.is_object()) continue;
    auto name = library.find("name");
    if (name == library.end() || !name->is_string()) continue;
    const auto& text = name->get_ref<const std::string&>();
    if (text.starts_with(kFabricLoaderPrefix)) return std::optional<std::string>(text.substr(kFabricLoaderPrefix.size()));
  }
  return std::optional<std::string>();
}

// The first stable loader the Fabric meta service lists for the Minecraft version.
Result<std::string> fabric_meta_loader(const net::HttpClient& client, const std::string& version) {
  const std::string url = "https://" + std::string(runtime_hosts::kFabricMeta) + "/v2/versions/loader/" + version;
  auto body = fetch_runtime_json(client, url, kOptionalJsonLimit);
  if (!body) return body.error();
  auto document = json::parse_value(*body);
  if (!document) return import_failed(document.error().message);
  if (!document->is_array()) return error_from_message(kFabricUnavailable);
  for (const auto& entry : *document) {
    if (!entry.is_object()) continue;
    auto loader = entry.find("loader");
    if (loader == entry.end() || !loader->is_object()) continue;
    auto stable = loader->find("stable");
    if (stable == loader->end() || !stable->is_boolean() || !stable->get<bool>()) continue;
    auto text = loader->find("version");
    // A stable entry without a version text ends the loop, so later entries are not tried and the
    // answer is the unavailable message.
    if (text == loader->end() || !text->is_string()) break;
    return text->get<std::string>();
  }
  return error_from_message(kFabricUnavailable);
}

// Each source is tried in turn; one that is absent passes to the next, one that could not be
// read ends the search with its error.
Result<std::string> find_loader_version(const std::filesystem::path& data_folder, const std::filesystem::path& instance_folder,
                                        const Profile& profile, const std::string& loader, const net::HttpClient& client) {
  // Read ahead of both branches, so a failure to read this file ends the search even where another
  // source would have supplied the version.
  const auto pack_dependencies = read_optional_json_file(instance_folder / "velmora-pack-dependencies.json");
  if (!pack_dependencies) return pack_dependencies.error();
  // Fabric is asked for over the network last, once neither the launcher's runtime file nor the
  // instance's pack dependencies name a version. The other loaders are settled from local files
  // alone.
  if (loader == "fabric") {
    auto from_runtime = fabric_runtime_loader(data_folder, profile.version);
    if (!from_runtime) return from_runtime.error();
    if (*from_runtime) return **from_runtime;
    if (auto found = text_member(*pack_dependencies, "fabric-loader")) return *found;
    return fabric_meta_loader(client, profile.version);
  }
  auto recorded = read_optional_json_file(instance_folder / "loader-version.json");
  if (!recorded) return recorded.error();
  // This file holds a bare JSON string, not an object; any other kind of value falls through to
  // the next source.
  if (*recorded && (*recorded)->is_string()) return (*recorded)->get<std::string>();
  if (auto found = text_member(*pack_dependencies, loader)) return *found;
  auto catalog = read_optional_json_file(runtimes_dir() / "loader-catalog.json");
  if (!catalog) return catalog.error();
  if (*catalog && (*catalog)->is_object()) {
    auto versions = (*catalog)->find(profile.version);
    if (versions != (*catalog)->end() && versions->is_object()) {
      // The catalog is keyed by Minecraft version and then by the profile's runtime, whereas the
      // pack dependencies above are keyed by the loader name.
      if (auto found = text_member(*versions, profile.runtime)) return *found;
    }
  }
  return error_from_message(kLoaderUnavailable);
}

Result<std::uint64_t> nanoseconds_now() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A negative count would wrap to a huge number in the unsigned cast and end up in the archive's
  // name.
  if (ns < 0) return import_failed("the system clock is set before 1970");
  return static_cast<std::uint64_t>(ns);
}

}  // namespace

Result<std::optional<json::Json>> read_optional_json_file(const std::filesystem::path& path) {
  auto looked = platform::look_at(path);
  if (!looked) return import_failed(looked.error().message);
  const std::optional<json::Json> absent;
  if (!*looked || !S_ISREG((*looked)->st_mode)) return absent;
  // Checked before reading, so an oversized file is passed over without loading it. The same limit
  // is given to the read, which covers a file that grows in between.
  if (static_cast<std::uint64_t>((*looked)->st_size) > kOptionalJsonLimit) return absent;
  auto bytes = read_whole_file(path, kOptionalJsonLimit);
  if (!bytes) {
    const FileReadFailure& failure = bytes.error();
    // Replaced by a link or a folder, or grown, since the look: what the look would have said.
    if (failure.kind == FileReadError::too_large || failure.found != std::filesystem::file_type::unknown) return absent;
    // With no system error number there is no system reason to quote, so the text is built from
    // the failure itself.
    if (failure.os_error == 0) return import_failed(file_failure_text(path, failure));
    return import_failed(platform::path_error_text("Unable to read", path, failure.os_error));
  }
  auto document = json::parse_value(*bytes);
  if (!document) return absent;
  return std::optional<json::Json>(std::move(*document));
}

Result<std::vector<ExportFile>> collect_export_files(const std::filesystem::path& instance_folder, const Options& options) {
  const std::string root = instance_folder.string();
  if (!is_valid_utf8(root)) return error_from_message("Instance path unavailable.");
  auto source = inspect_import_source(root);
  if (!source) return source.error();
  std::vector<std::string> selected;
  for (const auto& listed : source->files) {
    if (!is_selected_file(listed.path, options)) continue;
    selected.push_back(listed.path);
    if (selected.size() > kExportFileCountLimit) break;  // the next one is refused anyway
  }
  // The files are read and hashed on a few threads; the answer is the one-at-a-time loop's.
  std::vector<ExportFile> files(selected.size());
  // One slot per selected file, sized before the threads start: each call writes only at its own
  // index, so the vectors need no lock and keep listing order.
  std::vector<std::optional<Error>> failures(selected.size());
  std::vector<std::uint64_t> read_sizes(selected.size());
  // The callback must fill its failures slot before it returns false, because the loop below
  // dereferences the slot at the index returned here.
  const std::size_t stop = run_until_first_failure(selected.size(), export_file_threads(), [&](std::size_t at) {
    ExportFile& file = files[at];
    file.path = selected[at];
    // The pack gets a filtered options.txt, so its source and pack digests are kept apart:
    // sourceSha512 lets a later read be compared with the file on disk, while sha1, sha512 and
    // size describe the filtered text.
    if (file.path == "options.txt") {
      auto bytes = check_source_file(*source, selected[at]);
      if (!bytes) {
        failures[at] = bytes.error();
        return false;
      }
      file.sourceSha512 = digest_hex(DigestKind::sha512, *bytes);
      file.content = filter_options_txt(*bytes, options);
      file.sha1 = sha1_hex(*file.content);
      file.sha512 = digest_hex(DigestKind::sha512, *file.content);
      file.size = file.content->size();
      read_sizes[at] = bytes->size();
      return true;
    }
    // Every other file is its own pack bytes: both digests are taken in one pass over it.
    DigestState sha512(DigestKind::sha512);
    Sha1State sha1;
    platform::ReadStamps stamps;
    // Taken before the read begins, since read_was_settled weighs the file's stamps against this
    // moment.
    const std::int64_t began = platform::file_clock_now_ns();
    auto read = check_source_file_chunks(
        *source, selected[at],
        [&](std::string_view chunk) {
          sha512.update(chunk);
          sha1.update(chunk);
        },
        &stamps);
    if (!read) {
      failures[at] = read.error();
      return false;
    }
    // A settled stamp lets PackPreparer skip reading a file again when it is not carried in the
    // archive and its stamp has not changed. Files from an archive source get none.
    if (!source->archive && platform::read_was_settled(stamps, began)) file.settled = stamps.before;
    file.sourceSha512 = sha512.hex();
    file.sha1 = sha1.hex();
    // An empty digest is treated as a failed one; otherwise it would enter the pack as the file's
    // hash.
    if (file.sourceSha512.empty() || file.sha1.empty()) {
      failures[at] = import_failed("Hashing failed.");
      return false;
    }
    file.sha512 = file.sourceSha512;
    file.size = *read;
    read_sizes[at] = *read;
    return true;
  });
  // Walks the results in listing order so that the earliest problem is the one reported: if the
  // total passes 4 GiB at index 3 and reading failed at index 5, the answer is the size error. For
  // options.txt the source size counts, not the filtered one.
  std::uint64_t total = 0;
  for (std::size_t at = 0; at < selected.size(); ++at) {
    if (at == stop) return *failures[at];
    total += read_sizes[at];
    // Index 10000 is the 10001st file, the one the selection loop let through so that it is
    // refused here.
    if (total > kExportTotalLimit || at >= kExportFileCountLimit) {
      return error_from_message("Export exceeds the size limit.");
    }
  }
  return files;
}

std::vector<std::string> collect_lookup_hashes(const std::vector<ExportFile>& files) {
  std::vector<std::string> hashes;
  for (const auto& file : files) {
    const std::string_view path = file.path;
    if (path.starts_with("mods/") || path.starts_with("resourcepacks/") || path.starts_with("shaderpacks/")) {
      hashes.push_back(file.sha512);
    }
  }
  return hashes;
}

void merge_into_map(json::Json& target, const json::Json& source) {
  // The source must be an object: items() on an array would yield its positions as keys.
  // lookup_export_hashes checks this before it merges.
  for (const auto& [key, value] : source.items()) target[key] = value;
}

Result<json::Json> export_dependencies(const std::filesystem::path& data_folder, const std::filesystem::path& instance_folder,
                                       const Profile& profile, const net::HttpClient& client) {
  json::Json dependencies = json::Json::object();
  dependencies["minecraft"] = profile.version;
  const auto loader = modrinth_loader_of_runtime(profile.runtime);
  // A runtime without a mod loader yields a pack that depends on Minecraft alone, with no version
  // search.
  if (!loader) return dependencies;
  auto version = find_loader_version(data_folder, instance_folder, profile, *loader, client);
  if (!version) return version.error();
  std::string exact = std::move(*version);
  const std::string prefix = profile.version + "-";
  // A Forge version may carry the Minecraft version in front: for 1.20.1, "1.20.1-47.2.0" becomes
  // "47.2.0". The dash in the prefix keeps 1.20.1 from matching a version that begins with
  // "1.20.10-".
  if (*loader == "forge" && exact.starts_with(prefix)) exact.erase(0, prefix.size());
  // The word "stable" names no particular version, so it is refused along with names that fail
  // is_safe_name.
  if (!is_safe_name(exact) || exact == "stable") return error_from_message("Exact loader version unavailable.");
  dependencies[*loader == "fabric" ? "fabric-loader" : *loader] = exact;
  return dependencies;
}

Result<json::Json> lookup_export_hashes(const net::HttpClient& client, const std::vector<std::string>& hashes) {
  json::Json lookup = json::Json::object();
  // 250 hashes go out as 0 to 99, 100 to 199 and 200 to 249. An empty list sends no request and
  // gives an empty object. One failed request discards the answers already merged.
  for (std::size_t at = 0; at < hashes.size(); at += kHashesPerRequest) {
    const std::size_t end = std::min(hashes.size(), at + kHashesPerRequest);
    json::Json body{{"hashes", json::Json(std::vector<std::string>(hashes.begin() + static_cast<std::ptrdiff_t>(at),
                                                                   hashes.begin() + static_cast<std::ptrdiff_t>(end)))},
                    {"algorithm", "sha512"}};
    auto answer = modrinth_post(client, "/version_files", body);
    if (!answer) {
      // Recognised by its exact text, so this branch depends on modrinth_post returning that
      // shared constant unchanged.
      if (answer.error().message == kModrinthUnavailableText) {
        return error_from_message("Modrinth is unavailable. Try exporting again shortly.");
      }
      return answer.error();
    }
    if (!answer->is_object()) return error_from_message("Invalid Modrinth checksum response.");
    merge_into_map(lookup, *answer);
  }
  return lookup;
}

Result<ExportResult> export_instance_as_mrpack(const std::string& instance_id, const Options& options, Store& store) {
  // A copy, so the settings lock is released at the end of the block below and is not held through
  // hashing, network requests and writing.
  Profile profile;
  {
    auto settings = store.settings.lock();
    if (!settings) return error_from_message("Settings are busy.");
    const auto& profiles = (**settings).profiles;
    auto found = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == instance_id; });
    if (found == profiles.end()) return error_from_message("Unknown instance.");
    profile = *found;
  }
  if (!store.settings_path.has_parent_path()) return error_from_message("Launcher data folder unavailable.");
  const std::filesystem::path data_folder = store.settings_path.parent_path();
  auto folder = verified_instance_folder(store.settings_path, instance_id);
  if (!folder) return folder.error();
  if (!*folder) return error_from_message("This instance has no content yet.");
  const std::filesystem::path instance_folder = **folder;

  // Both locks live in this shared record until the writer task ends; every earlier way out
  // drops them on return.
  struct Locks {
    platform::FileLock content;
    platform::FileLock instance;
  };
  auto locks = std::make_shared<Locks>();
  {
    auto content = lock_instance_content(instance_folder);
    if (!content) return content.error();
    // Stored at once, so that a failure to get the instance lock drops this one with the record.
    locks->content = std::move(*content);
    auto instance = acquire_instance_lock(instance_folder);
    if (!instance) return instance.error();
    locks->instance = std::move(*instance);
  }

  auto files = run_blocking([instance_folder, options] { return collect_export_files(instance_folder, options); });
  // Two layers of failure: the outer result tells whether the background task ran to its end, the
  // inner one carries the error of the collection itself.
  if (!files) return task_failed();
  if (!*files) return files->error();
  if ((*files)->empty()) return error_from_message("No exportable content matched these options.");

  // Created after the empty check, so options that match nothing end the export before any network
  // request.
  auto client = conversion_http_client();
  if (!client) return client.error();
  auto dependencies = export_dependencies(data_folder, instance_folder, profile, *client);
  if (!dependencies) return dependencies.error();
  auto lookup = lookup_export_hashes(*client, collect_lookup_hashes(**files));
  if (!lookup) return lookup.error();

  const std::filesystem::path exports = data_folder / "exports";
  std::error_code ec;
  std::filesystem::create_directories(exports, ec);
  if (ec) return import_failed(io_error_text(ec.value()));
  struct stat info{};
  // lstat describes the entry itself, while create_directories accepts an existing link to a
  // folder. The check has to precede the removal of leftovers, which would otherwise delete
  // through the link.
  if (::lstat(exports.c_str(), &info) != 0) return import_failed(io_error_text(errno));
  if (S_ISLNK(info.st_mode)) return error_from_message("Export folder must not be a link.");
  // The instance's lock is held: any part file of its exports is left by one that never finished.
  remove_export_leftovers(exports, profile.id);
  auto now = nanoseconds_now();
  if (!now) return now.error();
  const std::filesystem::path archive = exports / (profile.id + "-" + std::to_string(*now) + ".mrpack");

  auto written = run_blocking([instance_folder, archive, profile, dependencies = std::move(*dependencies),
                               files = std::move(**files), lookup = std::move(*lookup), locks]() {
    // The lambda is not mutable, yet the locks can be moved out of it: they are reached through
    // the shared pointer, whose constness does not extend to the record. The writer thus owns both
    // locks while it works.
    return run_export_writer(instance_folder, archive, profile, dependencies, files, lookup,
                             std::move(locks->content), std::move(locks->instance));
  });
  locks.reset();
  if (!written) return task_failed();
  return std::move(*written);
}

}  // namespace velmora
