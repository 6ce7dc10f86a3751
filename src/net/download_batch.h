#pragma once
// The verified batch download shared by every kind of download that fetches many files: runtime
// files, installed content and pack files. Each file names its expected digest (SHA-1, SHA-256 or
// SHA-512) and, when known, its size. Intact targets are reused without a request; new content
// is staged beside its target and renamed over it only once its size and digest match. The
// caller gives the host rule, the staging suffix, the limits and the texts of its kind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "util/hashing.h"
#include "util/result.h"

namespace velmora::net {

inline constexpr std::uint64_t kUnsizedDownloadLimit = 268'435'456;  // 256 MiB
inline constexpr std::uint64_t kDownloadProgressStep = 524'288;      // one report per 512 KiB per file

// One file of a batch.
struct BatchFile {
  std::filesystem::path path;  // absolute target path
  std::string url;             // must pass the batch's URL rule
  DigestKind digest = DigestKind::sha1;
  std::string expected;                // hex digits of the digest, either case
  std::optional<std::uint64_t> size;  // declared size, when the metadata gives one
};

// The URL to request for a file's URL, or the refusal that fails the batch.
using UrlRule = std::function<Result<std::string>(std::string_view url)>;

// The answers of one kind of download. `http_failed` is followed by " (HTTP <status>).".
struct BatchTexts {
  std::string failed;           // no transfer could be set up, or no answer at all
  std::string http_failed;      // an answer outside 2xx
  std::string interrupted;      // the answer broke off
  std::string missing;          // an existing target vanished while it was checked
  std::string unreadable;       // an existing target could not be read
  std::string unreadable_size;  // its size could not be read
  std::string no_digest;        // the expected digest is not hex text of the algorithm's length
  std::string no_folder;        // the target's folder could not be made
  std::string bad_name;         // the target has no file name to stage under
  std::string no_staging;       // the staging file could not be created
  std::string too_large;        // more bytes arrived than declared (or than the unsized limit)
  std::string unsaved;          // writing the staging file failed while the body arrived
  std::string mismatch;         // size or digest differ
  std::string not_installed;    // the staging file could not be renamed over the target
  // When set: an announced Content-Length that differs from the declared size fails with this
  // text before the staging file is made.
  std::string size_changed;
  // Once the whole body arrived: its last write, the staging file's close or the read-back of
  // its bytes failed. `unsaved` when empty.
  std::string unfinished;
};

// Reports of one file's bytes: `completed` of `total` (its declared size) received so far.
using FileProgress = std::function<void(const BatchFile& file, std::uint64_t completed, std::uint64_t total)>;

struct BatchRules {
  UrlRule url_rule;
  std::string staging_suffix = ".download";
  std::uint64_t unsized_limit = kUnsizedDownloadLimit;
  std::uint64_t progress_step = kDownloadProgressStep;
  BatchTexts texts;
  // False: an answer outside 2xx fails with `texts.http_failed` alone, without the status.
  bool http_status_in_text = true;
  // When set, the whole text of an answer outside 2xx, made from its status.
  std::function<std::string(long status)> http_status_text;
  // When set, a transfer fails after this long without a single byte arriving; without a
  // `request_limit` it then has no whole-request limit (large files on slow lines still finish).
  std::optional<std::chrono::seconds> stall_limit;
  // When set, each file's whole transfer (answer and body) must end within this long, in place
  // of the client's own whole-request limit and beside any stall limit.
  std::optional<std::chrono::milliseconds> request_limit;
  // True: a target that is there but cannot be opened or read is fetched again, as a damaged one
  // is; false: it fails the batch with `texts.missing`, `texts.unreadable` or
  // `texts.unreadable_size`.
  bool refetch_unreadable = false;
  // Called once for every file in place, reused or installed, with its bytes; from the batch's
  // threads, at times from several at once. Every call has been made when the batch returns.
  std::function<void(const BatchFile& file, std::uint64_t bytes)> file_done;
  // Per-file reports of files with a declared size: the first piece, then after every
  // `file_progress_step` further bytes, and always the piece that completes the file.
  FileProgress file_progress;
  std::uint64_t file_progress_step = 1'048'576;
};

// Plain counts of the bytes checked or received so far; `total` is known when every file of the
// batch declares its size.
struct BatchCounts {
  enum Stage { started, downloading, finished } stage = started;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;
};

// Called from the batch's own thread: once at the start, every `progress_step` bytes a file
// receives, and once when every file is in place.
using BatchProgress = std::function<void(const BatchCounts&)>;

// The staging file of a target: its file name followed by `suffix`; none for a target without a
// file name.
std::optional<std::filesystem::path> staging_path(const std::filesystem::path& target, std::string_view suffix);

// How many cores were idle lately (fractional; nothing when unknown). It chooses where a download
// is verified: with a core to spare a worker re-reads and checks it beside the transfers; with
// none, the transfer thread hashes the bytes as they arrive and checks and installs the file
// itself, as waking a worker would only queue it behind other programs.
using IdleCoreProbe = std::function<std::optional<double>()>;

// Replaces the system's idle-core sampling for the batches that start afterwards (an empty probe
// puts it back); gives back the previous probe. For tests, which fix where files are verified.
IdleCoreProbe set_idle_core_probe(IdleCoreProbe probe);

// Downloads and verifies the whole batch with at most `concurrency` files (0 -> 1, above 16 -> 16)
// checked or downloaded at once, over one connection pool. A target listed twice is fetched once.
// The first failure stops the rest and is the answer; no staging file is left behind.
Status download_batch(const std::vector<BatchFile>& files, const HttpClient& client, const BatchRules& rules,
                      const BatchProgress& progress, std::uint8_t concurrency);

}  // namespace velmora::net
