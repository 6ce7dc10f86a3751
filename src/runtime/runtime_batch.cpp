// Runtime files through the shared batch download: the runtime's host rule and texts, and its
// counts turned into launch progress.
#include "runtime/runtime_downloads.h"

namespace velmora {
namespace {

// Built on the first call and shared by every later batch; initialisation of a function's static
// is thread-safe, and nothing in the rules belongs to one batch.
const net::BatchRules& runtime_batch_rules() {
  static const net::BatchRules rules = [] {
    net::BatchRules r;
    // Hands back the rewritten URL rather than the text it was given, so the address requested is
    // the one the host rule judged.
    r.url_rule = [](std::string_view url) -> Result<std::string> {
      auto allowed = is_allowed_runtime_url(url);
      if (!allowed) return allowed.error();
      return std::move(allowed->url);
    };
    // The same suffix runtime_file_name uses; changing one alone would make the two disagree about
    // a target's staging file.
    r.staging_suffix = ".download";
    r.texts = net::BatchTexts{
        .failed = "Runtime download failed.",
        .http_failed = "Runtime download failed",
        .interrupted = "Runtime download interrupted.",
        .missing = "Missing runtime file.",
        .unreadable = "Unable to read runtime file.",
        .unreadable_size = "Unable to read runtime file size.",
        .no_digest = "Runtime file has no valid SHA1 integrity hash.",
        .no_folder = "Unable to create runtime cache.",
        .bad_name = "Invalid runtime filename.",
        .no_staging = "Unable to stage runtime download.",
        .too_large = "Runtime file exceeded its declared size.",
        .unsaved = "Unable to save runtime file.",
        .mismatch = "Runtime file integrity check failed.",
        .not_installed = "Unable to install runtime file.",
        .size_changed = "",  // a changed Content-Length is caught by the size and digest checks
        .unfinished = "",    // the "unsaved" text
    };
    return r;
  }();
  return rules;
}

std::string_view progress_message(net::BatchCounts::Stage stage) {
  switch (stage) {
    case net::BatchCounts::started: return "Preparing Minecraft runtime files";
    case net::BatchCounts::downloading: return "Downloading Minecraft runtime";
    case net::BatchCounts::finished: return "Minecraft runtime files verified";
  }
  return {};
}

}  // namespace

// The progress lambda borrows report and instance_id, so it must not be called once this function
// has returned.
Status prepare_runtime_files(const std::vector<net::BatchFile>& files, const net::HttpClient& client,
                             const ProgressReport& report, std::string_view instance_id, std::uint8_t concurrency) {
  net::BatchProgress progress;
  // With no report the batch gets an empty callback; wrapping an empty std::function would throw
  // when called.
  if (report)
    progress = [&](const net::BatchCounts& counts) {
      // The phase stays "downloading" in all three stages and only the message changes: 3 of 10
      // files while downloading gives "Downloading Minecraft runtime", 3, 10.
      report(LaunchProgress{std::string(instance_id), "downloading", std::string(progress_message(counts.stage)),
                            counts.completed, counts.total});
    };
  return net::download_batch(files, client, runtime_batch_rules(), progress, concurrency);
}

}  // namespace velmora
