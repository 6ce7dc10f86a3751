/*
 * Downloads the files a Modrinth manifest lists into the staging folder, one after another. Each
 * entry passes its path, selection, size and address tests before a request is sent; the body is
 * then held in memory, verified, inspected if it is a mod, and written. Overrides must already be
 * in staging, because the conflict test looks for them there. Exclusions go to the tally and the
 * loop continues, whereas an error returns at once and leaves earlier files in place for the
 * caller to clear away.
 */
#include "imports/pack_downloads.h"

#include <exception>
#include <limits>
#include <set>

#include "imports/copy_steps.h"
#include "imports/mod_metadata.h"
#include "modrinth/content_rules.h"
#include "platform/own_attributes.h"
#include "platform/presence.h"
#include "util/hashing.h"
#include "util/json_lookup.h"
#include "util/names.h"

namespace velmora {
namespace {

constexpr std::string_view kFailed = "Modpack download failed.";
constexpr std::string_view kInterrupted = "Modpack download interrupted.";
constexpr std::string_view kSizeMismatch = "Modpack file size mismatch.";
constexpr std::string_view kChecksumMismatch = "Modpack file checksum mismatch.";
constexpr std::string_view kUnsafePath = "Unsafe or duplicate modpack file path.";

Error text(std::string_view message) { return error_from_message(message); }

// Only an explicit "unsupported" excludes a file; one without `env` is downloaded.
bool client_unsupported(const json::Json& entry) {
  const std::string* client = json::text_at(entry, {"env", "client"});
  return client && *client == "unsupported";
}

// Takes the first address that passes the Modrinth check. Later ones are not kept as a fallback if
// that download fails.
std::optional<std::string> download_address(const json::Json& entry) {
  const json::Json* downloads = json::find_path(entry, {"downloads"});
  if (!downloads || !downloads->is_array()) return std::nullopt;
  for (const auto& candidate : *downloads) {
    if (candidate.is_string() && check_modrinth_download_url(candidate.get_ref<const std::string&>()))
      return candidate.get<std::string>();
  }
  return std::nullopt;
}

bool is_error_status(long status) { return status >= 400 && status <= 599; }

// The body of one file, exactly `size` bytes with the digest the entry names.
Result<std::string> fetch_file(const net::HttpClient& client, const std::string& address, std::uint64_t size,
                               const json::Json& entry, const std::stop_token& stop) {
  std::string body;
  // Reserving the declared size is reasonable only because the caller has already held it to the
  // per-file limit.
  body.reserve(static_cast<std::size_t>(size));
  DigestState digest(DigestKind::sha512);
  bool over = false;
  bool stopped = false;
  auto sink = [&](std::string_view chunk) {
    if (stop.stop_requested()) {
      stopped = true;
      return false;
    }
    // The body never grows past `size`, so the subtraction cannot wrap. With 90 of 100 bytes
    // received, a chunk of 10 fits and one of 11 sets `over`.
    if (chunk.size() > size - body.size()) {
      over = true;
      return false;
    }
    body.append(chunk);
    digest.update(chunk);
    return true;
  };
  net::Request request;
  request.url = address;
  auto answer = client.send_with_limit(request, std::nullopt, sink);
  // Tested before the answer, so that a requested stop is not reported as a failed download.
  if (stopped) return import_failed("the import was stopped.");
  if (!answer) {
    const long status = answer.error().status;
    // An error status comes before the size test: an error page longer than the expected file is a
    // failed download, not a size mismatch.
    if (status == 0 || is_error_status(status)) return text(kFailed);
    if (over) return text(kSizeMismatch);
    return text(kInterrupted);
  }
  if (is_error_status(answer->status)) return text(kFailed);
  if (body.size() < size) return text(kChecksumMismatch);
  // An entry without a sha512 text is refused like one with a wrong digest, so an unverified body
  // is never returned.
  const std::string* sha512 = json::text_at(entry, {"hashes", "sha512"});
  if (!sha512 || *sha512 != digest.hex())
    return text(kChecksumMismatch);
  return body;
}

}  // namespace

net::ClientOptions pack_download_client_options(std::chrono::seconds stall_limit) {
  net::ClientOptions options;
  // With redirects off, the address that passed the Modrinth check is the one fetched. A redirect
  // answer is not an error status, but its body would still have to match the size and digest.
  options.follow_redirects = false;
  options.max_body_bytes = std::nullopt;  // each body is measured against its own declared size
  options.user_agent.clear();
  options.stall_limit = stall_limit;
  return options;
}

Status download_pack_files(const json::Json& manifest, const std::filesystem::path& staging, const Profile& profile,
                           const Options& options, PackDownloadTally& tally, const PackDownloadControl& control) {
  std::optional<net::HttpClient> client;
  // Creating the client can throw; the exception becomes an ordinary import error here.
  try {
    client.emplace(pack_download_client_options(control.stall_limit));
  } catch (const std::exception& e) {
    return import_failed(e.what());
  }
  const json::Json* files = json::find_path(manifest, {"files"});
  if (!files || !files->is_array()) return text("Modrinth file list is missing.");
  if (files->size() > kPackDownloadEntryLimit) return text("Modpack contains too many downloads.");

  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (const auto& entry : *files) {
    const std::string* path_text = json::text_at(entry, {"path"});
    if (!path_text) return text("Modpack file path is missing.");
    const std::string& path = *path_text;
    // Lower-casing makes "mods/A.jar" and "mods/a.jar" duplicates, since they would be one file on
    // a case-insensitive file system. Excluded entries are recorded too, because this runs before
    // the selection.
    if (!is_safe_relative_path(path) || !seen.insert(ascii_lower(path)).second) return text(kUnsafePath);
    if (!is_selected_file(path, options) || client_unsupported(entry)) {
      tally.skipped.push_back(path + ": excluded");
      continue;
    }
    const json::Json* size_member = json::find_path(entry, {"fileSize"});
    if (!size_member || !size_member->is_number_unsigned()) return text("Modpack file size is missing.");
    const auto size = size_member->get<std::uint64_t>();
    // Comparing with the room left keeps the addition below from wrapping, which would let a huge
    // declared size slip under the total limit.
    if (size > std::numeric_limits<std::uint64_t>::max() - total) return text("Modpack too large.");
    total += size;
    if (size > kPackDownloadFileLimit || total > kPackDownloadTotalLimit) return text("Modpack download limit exceeded.");
    auto address = download_address(entry);
    if (!address) return text("This modpack references a host outside Modrinth. Import its installed folder instead.");

    auto body = fetch_file(*client, *address, size, entry, control.stop);
    if (!body) return body.error();
    // The metadata can be read only once the jar is here, so a refused mod has still been
    // downloaded and counted towards the total.
    if (path.starts_with("mods/")) {
      if (auto reason = inspect_mod_metadata(path, *body, profile)) {
        tally.skipped.push_back(path + ": " + *reason);
        continue;
      }
    }
    // Filtering has to follow the digest check, because the digest covers the unfiltered bytes.
    if (path == "options.txt") *body = filter_options_txt(*body, options);
    // An override already there is never written over: a failed look is not "nothing there".
    auto existing = platform::look_at(staging / path);
    if (!existing) return import_failed(existing.error().message);
    if (*existing) return text("Modpack download conflicts with an override.");
    if (auto written = write_into_folder(staging, path, *body); !written) return written;
    ++tally.copied;
  }
  return {};
}

}  // namespace velmora
