/*
 * Turns a native build's asset index into download entries and has the objects checked and
 * fetched. The list can be drafted ahead on another thread, but the asset step still reads the
 * index itself, under the assets lock, and uses the draft only if both path and text agree. Draft
 * and asset step share one listing function, so for the same index they reach the same entries or
 * the same error.
 */
#include "runtime/native_assets.h"

#include <future>
#include <utility>

#include "platform/file_read.h"
#include "runtime/asset_index.h"
#include "runtime/client_build.h"
#include "runtime/package_files.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_hosts.h"
#include "util/hashing.h"

namespace velmora {
namespace fs = std::filesystem;

Result<std::vector<net::BatchFile>> asset_object_files(const fs::path& folder, std::string_view text) {
  auto index = read_asset_objects(text);
  if (!index) return index.error();
  // Parsing can succeed and still yield no object list, which is a separate case from a parser
  // error and gets its own text.
  if (!*index) return error_from_message("Invalid asset index.");

  std::vector<net::BatchFile> files;
  const std::string base = "https://" + std::string(runtime_hosts::kResources) + "/";
  // Each target is written out as text and parsed once, rather than joined piece by piece.
  const std::string objects = (folder / "assets" / "objects").string() + "/";
  files.reserve((*index)->size());
  for (const auto& [name, entry] : **index) {
    (void)name;
    // Checked before the hash is cut or put into a path: 40 hex digits guarantee the two-character
    // prefix and rule out separators and dots.
    if (!entry.hash || !is_hex_text(*entry.hash, 40)) return error_from_message("Invalid asset hash.");
    const std::string& hash = *entry.hash;
    const std::string prefix = hash.substr(0, 2);
    if (!entry.size) return error_from_message("Invalid asset size.");
    // A hash starting with "3f" is stored as assets/objects/3f/<hash> and fetched from
    // <base>3f/<hash>. The asset's name plays no part, so two names with one hash give two entries
    // with the same target.
    files.push_back(net::BatchFile{fs::path(objects + prefix + "/" + hash), base + prefix + "/" + hash,
                                   DigestKind::sha1, hash, *entry.size});
  }
  return files;
}

namespace {

// The build folder of the version's native build below `release`, and the path of its asset index.
Result<std::pair<fs::path, fs::path>> asset_index_of(const fs::path& release, std::string_view version) {
  auto build = native_client_runtime(release, version);
  if (!build) return build.error();
  const auto& [folder, runtime] = *build;
  return std::pair{folder, folder / "assets" / "indexes" / (runtime.assetIndex + ".json")};
}

}  // namespace

// Exceptions end here as an empty result; otherwise they would be rethrown in the asset step when
// it collects the future. A list that failed to build is different: its error is kept inside the
// draft.
std::optional<AssetListDraft> draft_asset_list(const fs::path& release, std::string_view version) {
  try {
    auto found = asset_index_of(release, version);
    if (!found) return std::nullopt;
    auto& [folder, index] = *found;
    auto text = read_whole_file(index);
    if (!text) return std::nullopt;
    auto files = asset_object_files(folder, *text);
    return AssetListDraft{std::move(index), std::move(*text), std::move(files)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Status prepare_native_assets(const fs::path& release, const Profile& profile, const Settings& settings,
                             const ProgressReport& report, std::future<std::optional<AssetListDraft>>* draft) {
  // Two outcomes are told apart: an error while taking the lock, and a lock that someone else
  // holds, which is reported as busy.
  auto lock = try_runtime_lock(release / ".assets.lock");
  if (!lock) return lock.error();
  if (!*lock) return error_from_message(kAssetsBusy);
  auto found = asset_index_of(release, profile.version);
  if (!found) return found.error();
  const auto& [folder, index] = *found;
  auto text = read_whole_file(index);
  if (!text) return error_from_message(io_error_text(text.error().os_error));
  std::optional<AssetListDraft> early;
  // Waits until the drafting thread is done and uses up the future. The valid() test skips a
  // future that has no result to give, on which get() must not be called.
  if (draft && draft->valid()) early = draft->get();
  // A matching draft is taken even when it holds an error, since listing the same text again would
  // fail the same way; the check below reports it.
  auto files = early && early->index == index && early->text == *text ? std::move(early->files)
                                                                       : asset_object_files(folder, *text);
  if (!files) return files.error();
  net::HttpClient client(download_client_options());
  return prepare_runtime_files(*files, client, report, profile.id, settings.concurrentDownloads);
}

}  // namespace velmora
