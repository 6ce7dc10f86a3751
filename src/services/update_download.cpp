/*
 * Downloads the pending update's files into its stage folder and can check staged files against
 * their manifest. download_pending_update takes the busy claim, copies settings and manifest,
 * clears links and folders out of each target's way, and hands all files to one batch whose rules
 * supply texts, limits and progress. The channel is compared before and after the batch, and only
 * then is the state set to ready. verify_update_files is a separate pass over staged files, which
 * the download does not call.
 */
#include "services/update_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "core/store.h"
#include "net/download_batch.h"
#include "platform/staging_tree.h"
#include "services/update_check.h"
#include "util/hashing.h"
#include "util/names.h"
#include "util/parallel_work.h"

namespace velmora {
namespace {

// The batch rules of update files: the Updater client's whole-request limit beside a stall limit,
// and every finished file counted into the state at once. A staged file that cannot be read is
// simply fetched again.
net::BatchRules update_batch_rules(Updater& updater) {
  net::BatchRules rules;
  rules.url_rule = [](std::string_view url) { return check_update_url(url); };
  rules.staging_suffix = ".partial";
  rules.stall_limit = updater.stall_limit;
  rules.request_limit = updater.request_limit;
  rules.refetch_unreadable = true;
  rules.file_done = [&updater](const net::BatchFile&, std::uint64_t bytes) { add_update_progress(updater, bytes); };
  rules.http_status_text = [](long status) { return "Update download returned HTTP " + std::to_string(status) + "."; };
  auto& t = rules.texts;
  t.failed = "Update download unavailable.";
  t.http_failed = "Update download unavailable.";
  t.interrupted = "Update download interrupted.";
  t.no_digest = "Invalid update file.";
  t.no_folder = "Unable to create update folder.";
  t.bad_name = "Unable to write update file.";
  t.no_staging = "Unable to write update file.";
  t.too_large = "Update download is larger than expected.";
  t.unsaved = "Unable to save update download.";
  t.unfinished = "Unable to finish update download.";
  t.mismatch = "Update verification failed.";
  t.not_installed = "Unable to finish update download.";
  t.size_changed = "Update download size does not match its manifest.";
  return rules;
}

// A folder where a staged file belongs never passes its check; it goes, with what it holds, so
// that the fresh download can take its place. Run after the links on the way were removed, so it
// stays inside the stage folder.
Status remove_folder_in_place(const std::filesystem::path& target) {
  struct stat info {};
  // lstat looks at the entry itself and not through a link. A missing target or a plain file is
  // left to the batch.
  if (::lstat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  platform::remove_folder_tree(target);
  // The removal's own outcome is not used; what counts is whether the path is gone.
  if (::lstat(target.c_str(), &info) == 0) return error_from_message("Unable to finish update download.");
  return {};
}

std::filesystem::path target_of(const std::filesystem::path& stage, const std::string& path) {
  return stage / std::filesystem::path(path);
}

}  // namespace

Status verify_update_file(const std::filesystem::path& path, const Download& file) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a link, so a linked file is
  // reported as missing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return error_from_message("A downloaded update file is missing.");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Type and size are read from the open descriptor, so they belong to the same file as the bytes
  // hashed below, even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return error_from_message("Unable to inspect update.");
  if (static_cast<std::uint64_t>(info.st_size) != file.size) {
    return error_from_message("Update size changed. Download again.");
  }
  Sha256State digest;
  // One block for each thread, reused for every file that thread checks.
  thread_local std::vector<char> block(262'144);
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    // A read interrupted by a signal has failed at nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !digest) return error_from_message("Unable to verify update.");
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  // The manifest may write its digest in capitals, so that side is lowered before the comparison.
  if (digest.hex() != ascii_lower(file.sha256)) return error_from_message("Update verification failed. Download again.");
  return {};
}

Status verify_update_files(const std::filesystem::path& stage, const std::vector<Download>& files, std::size_t count) {
  count = std::min(count, files.size());
  // Sized before the threads start: each call writes only the element of its own index, so the
  // results need no lock.
  std::vector<Status> verified(count);
  // hardware_concurrency may return 0 when the number is unknown; the clamp makes that one thread.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const std::size_t failed = run_until_first_failure(count, threads, [&](std::size_t at) {
    verified[at] = verify_update_file(stage / std::filesystem::path(files[at].path), files[at]);
    return verified[at].ok();
  });
  return failed < count ? verified[failed] : Status{};
}

// Walks from the top down: for "a/b.bin" it looks at a, a.partial, a/b.bin and a/b.bin.partial.
// The order matters, because lstat still follows links in the earlier parts, and those are gone by
// the time a deeper part is examined. The target must lie below the stage folder, which is not
// examined itself.
Status unlink_stage_links(const std::filesystem::path& stage_folder, const std::filesystem::path& target) {
  std::filesystem::path at = stage_folder;
  for (const auto& part : target.lexically_relative(stage_folder)) {
    at /= part;
    for (const auto& candidate : {at, std::filesystem::path(at.string() + ".partial")}) {
      struct stat info {};
      if (::lstat(candidate.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::unlink(candidate.c_str()) != 0) {
        return error_from_message("Unable to create update folder.");
      }
    }
  }
  return {};
}

Result<UpdateState> download_pending_update(Updater& updater, Store& store) {
  auto claim = claim_update_busy(updater);
  if (!claim) return claim.error();
  auto settings = store.settings_copy();
  if (!settings) return settings.error();
  // Works on a copy, so the pending manifest is not locked while the files download.
  auto pending = pending_update_copy(updater);
  if (!pending) return pending.error();
  if (!*pending) return error_from_message("Check for updates first.");
  const UpdateManifest& manifest = **pending;
  if (manifest.channel != settings->releaseChannel) {
    return error_from_message("The update channel changed. Check for updates again.");
  }
  set_update_downloading(updater);
  auto fail = [&](const Error& error) -> Result<UpdateState> {
    set_update_error(updater, error.message);
    return error;
  };

  const auto stage = update_stage_folder(updater, manifest);
  std::vector<net::BatchFile> files;
  files.reserve(manifest.files.size());
  for (const auto& file : manifest.files) {
    auto target = target_of(stage, file.path);
    // Links go first. Otherwise the folder removal that follows could reach through a linked
    // parent and delete outside the stage folder.
    if (auto unlinked = unlink_stage_links(stage, target); !unlinked) return fail(unlinked.error());
    if (auto removed = remove_folder_in_place(target); !removed) return fail(removed.error());
    files.push_back(net::BatchFile{std::move(target), file.url, DigestKind::sha256, file.sha256, file.size});
  }
  // Keeps the setting within 1 to 16: 0 becomes 1 and 40 becomes 16.
  const auto limit = static_cast<std::uint8_t>(std::clamp<unsigned>(settings->concurrentDownloads, 1, 16));
  const auto rules = update_batch_rules(updater);
  if (auto done = net::download_batch(files, updater.client, rules, {}, limit); !done) return fail(done.error());
  // The settings are read anew, since the channel may have been switched during the batch. In that
  // case the state becomes an error and the staged files are left where they are.
  auto channel = store.settings_copy();
  if (!channel) return channel.error();
  if (channel->releaseChannel != settings->releaseChannel) {
    return fail(error_from_message("The update channel changed. Check for updates again."));
  }
  set_update_ready(updater);
  return update_state_snapshot(updater);
}

}  // namespace velmora
