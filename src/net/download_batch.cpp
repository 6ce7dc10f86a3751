// A batch has `concurrency` slots: each file being checked or downloaded holds one. Worker
// threads check existing targets (the hash pass of a warm batch runs on them in parallel); one
// transfer thread drives every download on a libcurl multi handle (so connections are reused
// across the batch) and writes what it receives to the staging file, the way a single curl
// process writes its own transfers. Where a finished download is verified depends on the cores:
// with one to spare, the staging file goes to a worker, which reads it back (from the page
// cache), hashes it, checks size and digest and renames it over its target while the transfer
// thread fetches the next file; a worker already at it takes the next staged file too, so most
// files need no wake-up. When every core is taken, a hand-off would only wait for a core and
// cost a second pass over the bytes, so the transfer thread hashes each piece as it arrives and
// checks and installs the file itself: the batch then costs about what curl does plus the
// digest. Whoever frees a slot claims the next file of the list with it: a worker that finished
// a check checks the next one, and the transfer thread, when a download ends, stats the next file
// and starts its download at once when there is no target to check, handing it to an idle worker
// otherwise.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <thread>

#include "net/curl_transfer.h"
#include "net/download_batch.h"
#include "platform/file_read.h"
#include "platform/fs.h"
#include "platform/idle_cores.h"
#include "util/hashing.h"
#include "util/names.h"

namespace velmora::net {

using platform::curl;

namespace {

// What the check of a target found.
struct CheckResult {
  enum Kind { Absent, Reuse, Download, Failed } kind = Download;
  std::uint64_t length = 0;
  std::string error;
};

// Checks the target of a file: not there as a regular file, intact (reused), to be fetched
// again, or unreadable. Only a regular file is opened. Gives up early once the batch is
// cancelled.
CheckResult check_existing(const BatchFile& file, const BatchRules& rules, const std::atomic<bool>& cancelled) {
  const BatchTexts& texts = rules.texts;
  // A target that cannot be read is either fetched again or the batch's failure.
  const auto unreadable = [&rules](const std::string& text) {
    return rules.refetch_unreadable ? CheckResult{} : CheckResult{CheckResult::Failed, 0, text};
  };
  struct stat info {};
  if (::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {CheckResult::Absent, 0, {}};
  if (file.size && static_cast<std::uint64_t>(info.st_size) != *file.size) return {};
  const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unreadable(texts.missing);
  auto answer = [fd](CheckResult result) {
    ::close(fd);
    return result;
  };
  DigestState digest(file.digest);
  thread_local std::vector<char> block(65'536);
  while (true) {
    if (cancelled.load(std::memory_order_relaxed)) return answer({CheckResult::Failed, 0, "Download queue stopped."});
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !digest) return answer(unreadable(texts.unreadable));
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<size_t>(n)));
  }
  if (digest.hex() != ascii_lower(file.expected)) return answer({});
  if (::fstat(fd, &info) != 0) return answer(unreadable(texts.unreadable_size));
  return answer({CheckResult::Reuse, static_cast<std::uint64_t>(info.st_size), {}});
}

struct Job {
  std::size_t at = 0;  // index in the batch's list
  const BatchFile* file = nullptr;
  std::filesystem::path staging;
  int fd = -1;
  std::unique_ptr<CurlTransfer> transfer;
  CURL* handle = nullptr;
  std::string piece;  // received bytes not written yet
  std::optional<DigestState> digest;  // set when the transfer thread verifies this file itself
  std::uint64_t received = 0;
  std::uint64_t last_report = 0;
  std::uint64_t next_file_report = 0;
  std::uint64_t limit = 0;
  std::string error;  // set by the body sink when it stops the transfer

  // Closes and deletes the staging file, if one was made.
  void discard_staging() {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
    ::unlink(staging.c_str());
  }
};

// Received bytes are written in pieces of this size; a chunk at least this large is written as
// it is. It is also libcurl's receive buffer, so that one callback carries several TLS records.
constexpr std::size_t kPieceSize = 262'144;
// Idle cores below which downloads are verified on the transfer thread, and how often the idle
// cores are sampled.
constexpr double kIdleCoresToHandOff = 1.0;
constexpr std::chrono::milliseconds kIdleSampleEvery{200};
constexpr std::chrono::milliseconds kIdleRetryEvery{20};  // until the first two samples differ

std::mutex probe_mutex;
IdleCoreProbe idle_core_probe;

// Staged files waiting per awake worker before another worker is woken to help.
constexpr std::size_t kStagedPerDrainer = 4;
// Blocks in which a staged file is read back and hashed.
constexpr std::size_t kHashBlock = 262'144;

// The digest of a whole open file read from its start, with the number of bytes read; nothing
// when a read fails.
std::optional<std::pair<std::string, std::uint64_t>> digest_of(int fd, DigestKind kind) {
  DigestState digest(kind);
  thread_local std::vector<char> block(kHashBlock);
  std::uint64_t length = 0;
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !digest) return std::nullopt;
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<size_t>(n)));
    length += static_cast<std::uint64_t>(n);
  }
  std::string hex = digest.hex();
  if (hex.empty()) return std::nullopt;
  return std::pair{std::move(hex), length};
}

// Whether a target must be read (and hashed) before its file is known to need a download: only
// a regular file of the declared size (or of any size when none is declared) can be reused.
bool target_needs_check(const BatchFile& file) {
  struct stat info {};
  if (::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return !file.size || static_cast<std::uint64_t>(info.st_size) == *file.size;
}

class Batch {
 public:
  Batch(std::vector<const BatchFile*> files, const HttpClient& client, const BatchRules& rules, const BatchProgress& progress,
        unsigned permits, std::optional<std::uint64_t> total)
      : files_(std::move(files)), rules_(rules), texts_(rules.texts), progress_(progress), permits_(permits), total_(total) {
    options_ = client.options();
    options_.follow_redirects = false;  // a redirect target would bypass the host rule
    options_.max_body_bytes.reset();    // each file has its own limit, enforced while streaming
    {
      std::lock_guard lock(probe_mutex);
      probe_ = idle_core_probe;
    }
    if (!probe_) idle_cores_.sample();  // the first sample only sets the start
  }

  ~Batch() {
    for (auto& [handle, job] : in_multi_) {
      curl().multi_remove_handle(multi_, handle);
      curl().easy_cleanup(handle);
    }
    for (CURL* h : idle_handles_) curl().easy_cleanup(h);
    if (multi_) curl().multi_cleanup(multi_);
    if (share_) curl().share_cleanup(share_);
  }

  std::uint64_t counter() const { return counter_.load(); }

  Status run() {
    if (auto library = platform::load_curl(); !library) return library.error();
    multi_ = curl().multi_init();
    share_ = curl().share_init();
    if (!multi_ || !share_) return error_from_message(texts_.failed);
    curl().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl().multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(permits_));
    curl().multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(permits_));

    jobs_.resize(files_.size());
    const std::size_t count = std::min<std::size_t>(permits_, files_.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back([this] { work(); });
    drive_transfers();
    {
      std::lock_guard lock(schedule_mutex_);
      transfers_done_ = true;
    }
    work_wake_.notify_all();
    for (auto& t : workers) t.join();
    if (failure_) return error_from_message(*failure_);
    return {};
  }

 private:
  // ---- Claims: the holder of a free slot takes the next file of the list ----

  // The index of the next file of the list, nothing once the list is done or the batch failed.
  // Caller holds `schedule_mutex_`.
  std::optional<std::size_t> claim_locked() {
    if (failure_ || next_ == files_.size()) return std::nullopt;
    return next_++;
  }

  // The first failure is the batch's answer; it stops every other file.
  void fail(std::string text) {
    {
      std::lock_guard lock(schedule_mutex_);
      if (failure_) return;
      failure_ = std::move(text);
    }
    cancelled_.store(true);
    work_wake_.notify_all();
    curl().multi_wakeup(multi_);
  }

  // ---- Workers: check existing targets and verify staged files ----

  // Each worker starts with one slot and checks files until the list is done; a file that must
  // be fetched goes to the transfer thread with its slot. A worker without a slot verifies the
  // staged files the transfer thread hands over and the checks it asks for, until the transfer
  // thread is done.
  void work() {
    bool holding = true;
    bool draining = false;
    while (true) {
      std::optional<std::size_t> check;
      std::unique_ptr<Job> staged;
      {
        std::unique_lock lock(schedule_mutex_);
        if (holding) {
          check = claim_locked();
          if (check) ++checking_;
        }
        if (!check) {
          holding = false;
          if (draining && staged_.empty()) stop_draining(draining);
          work_wake_.wait(lock, [&] { return !staged_.empty() || !checks_.empty() || transfers_done_; });
          if (!checks_.empty()) {  // first: a download slot waits for this check
            check = checks_.front();
            checks_.pop_front();
            ++checking_;
            if (draining) stop_draining(draining);
          } else if (!staged_.empty()) {
            staged = std::move(staged_.front());
            staged_.pop_front();
            if (!draining) {
              draining = true;
              ++draining_;
            }
          } else {
            break;
          }
        }
      }
      if (staged) {
        verify_staged(*staged);
        continue;
      }
      holding = true;
      std::string error = check_file(*check, holding);
      if (!error.empty()) fail(std::move(error));
      bool last = false;
      {
        std::lock_guard lock(schedule_mutex_);
        last = --checking_ == 0;
      }
      if (last) curl().multi_wakeup(multi_);  // the transfer thread may be waiting for the last check
    }
  }

  // Leaves the workers draining the staged files. Caller holds `schedule_mutex_`.
  void stop_draining(bool& draining) {
    draining = false;
    --draining_;
  }

  // Checks a file's target; a file that must be fetched goes to the transfer thread with its
  // slot (`holding` turns false). Empty when the file is reused or handed over.
  std::string check_file(std::size_t at, bool& holding) {
    const BatchFile& file = *files_[at];
    if (!is_hex_text(file.expected, digest_hex_length(file.digest))) return texts_.no_digest;
    CheckResult result;
    try {
      result = check_existing(file, rules_, cancelled_);
    } catch (const std::exception& e) {
      result = {CheckResult::Failed, 0, e.what()};
    }
    if (result.kind == CheckResult::Failed) return cancelled_.load() ? std::string() : result.error;
    if (result.kind == CheckResult::Reuse) {
      counter_.fetch_add(result.length);
      if (rules_.file_done) rules_.file_done(file, result.length);
      return {};
    }
    if (cancelled_.load()) return {};
    holding = false;
    {
      std::lock_guard lock(schedule_mutex_);
      incoming_.push_back(at);
    }
    curl().multi_wakeup(multi_);
    return {};
  }

  // Checks size and digest of a staged file (read back, unless the transfer thread hashed it as it
  // arrived) and renames it over its target; the
  // first failure fails the batch. Its whole body arrived, so it is installed even when the
  // batch failed meanwhile: a file finished before a failure stays.
  void verify_staged(Job& job) {
    std::string error = install(job);
    if (!error.empty()) fail(std::move(error));
  }

  // Checks size and digest of the staged bytes and renames the staging file over its target;
  // empty when the file is in place. The staging file is gone either way.
  std::string install(Job& job) {
    const bool size_ok = !job.file->size || job.received == *job.file->size;
    if (!size_ok) {
      ::unlink(job.staging.c_str());
      return texts_.mismatch;
    }
    std::optional<std::pair<std::string, std::uint64_t>> digest;
    if (job.digest) {
      if (std::string hex = job.digest->hex(); !hex.empty()) digest.emplace(std::move(hex), job.received);
    } else {
      auto opened = open_state_file(job.staging, StateFileAccess::read);
      if (!opened) {
        ::unlink(job.staging.c_str());
        return unfinished_text();
      }
      digest = digest_of(*opened, job.file->digest);
      ::close(*opened);
    }
    if (!digest) {
      ::unlink(job.staging.c_str());
      return unfinished_text();
    }
    if (digest->second != job.received || digest->first != ascii_lower(job.file->expected)) {
      ::unlink(job.staging.c_str());
      return texts_.mismatch;
    }
    if (::rename(job.staging.c_str(), job.file->path.c_str()) == 0) {
      if (rules_.file_done) rules_.file_done(*job.file, job.received);
      return {};
    }
    ::unlink(job.staging.c_str());
    return texts_.not_installed;
  }

  // ---- The transfer thread: every download of the batch on one multi handle ----

  // True once no file can reach the transfer thread any more: the list is done (or the batch
  // failed) and no check is under way or waiting. Caller holds `schedule_mutex_`.
  bool checks_over_locked() const {
    return (failure_ || next_ == files_.size()) && checking_ == 0 && checks_.empty() && incoming_.empty();
  }

  void drive_transfers() {
    while (true) {
      std::deque<std::size_t> incoming;
      {
        std::lock_guard lock(schedule_mutex_);
        incoming.swap(incoming_);
      }
      for (std::size_t at : incoming) begin_download(at);
      if (cancelled_.load()) cancel_transfers();
      if (in_multi_.empty() && checks_over()) return;
      int running = 0;
      curl().multi_perform(multi_, &running);
      collect_transfers();
      if (cancelled_.load()) cancel_transfers();
      if (in_multi_.empty() && checks_over()) return;
      curl().multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  bool checks_over() {
    std::lock_guard lock(schedule_mutex_);
    if (failure_) checks_.clear();  // nobody takes these any more
    return checks_over_locked();
  }

  // Uses the slot a finished download freed: the next file without a target to check starts
  // its download here; one with a target goes to an idle worker for its check.
  void claim_next() {
    std::optional<std::size_t> at;
    {
      std::lock_guard lock(schedule_mutex_);
      at = claim_locked();
    }
    if (!at) return;
    const BatchFile& file = *files_[*at];
    if (is_hex_text(file.expected, digest_hex_length(file.digest)) && !target_needs_check(file))
      return begin_download(*at);
    {
      std::lock_guard lock(schedule_mutex_);
      checks_.push_back(*at);
    }
    work_wake_.notify_one();
  }

  void begin_download(std::size_t at) {
    if (cancelled_.load()) return;
    jobs_[at] = std::make_unique<Job>();
    Job& job = *jobs_[at];
    job.at = at;
    job.file = files_[at];
    if (!make_folder(job.file->path.parent_path())) return end_download(job, texts_.no_folder);
    auto url = rules_.url_rule ? rules_.url_rule(job.file->url) : Result<std::string>(job.file->url);
    if (!url) return end_download(job, url.error().message);
    auto staging = staging_path(job.file->path, rules_.staging_suffix);
    if (!staging) return end_download(job, texts_.bad_name);
    job.staging = *staging;
    job.limit = job.file->size.value_or(rules_.unsized_limit);
    if (cores_taken()) job.digest.emplace(job.file->digest);

    Request request;
    request.url = *url;
    job.transfer = std::make_unique<CurlTransfer>(options_, request,
                                                  [this, &job](std::string_view chunk) { return on_chunk(job, chunk); });
    job.handle = acquire_handle();
    if (!job.handle || job.transfer->attach(job.handle)) return end_download(job, texts_.failed);
    if (rules_.stall_limit) {
      curl().easy_setopt(job.handle, CURLOPT_TIMEOUT_MS, 0L);
      curl().easy_setopt(job.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl().easy_setopt(job.handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(rules_.stall_limit->count()));
    }
    if (rules_.request_limit)
      curl().easy_setopt(job.handle, CURLOPT_TIMEOUT_MS, static_cast<long>(rules_.request_limit->count()));
    curl().easy_setopt(job.handle, CURLOPT_BUFFERSIZE, static_cast<long>(kPieceSize));
    curl().easy_setopt(job.handle, CURLOPT_SHARE, share_);
    curl().easy_setopt(job.handle, CURLOPT_PRIVATE, &job);
    if (curl().multi_add_handle(multi_, job.handle) != CURLM_OK) return end_download(job, texts_.failed);
    in_multi_.emplace(job.handle, &job);
  }

  // Whether the cores were all taken lately (by anyone, this batch included), sampled every
  // `kIdleSampleEvery`: then files starting now are verified here rather than by a worker.
  bool cores_taken() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_sample_) return cores_taken_;
    const auto idle = probe_ ? probe_() : idle_cores_.sample();
    next_sample_ = now + (idle ? kIdleSampleEvery : kIdleRetryEvery);
    if (idle) cores_taken_ = *idle < kIdleCoresToHandOff;
    return cores_taken_;
  }

  // Makes the folder of a target once per batch: most files share a few folders, and making one
  // costs a make and a look per level.
  bool make_folder(const std::filesystem::path& folder) {
    if (made_folders_.contains(folder.native())) return true;
    std::error_code ec;
    platform::create_private_directories(folder, ec);
    if (ec) return false;
    made_folders_.insert(folder.native());
    return true;
  }

  // Ends a download with its transfer's verdict (empty when the whole body arrived): a staging
  // file written whole goes to a worker for its verification, anything else fails the batch and
  // leaves no staging file. A download stopped because the batch failed elsewhere (`cancelled`)
  // only cleans up. The freed slot then claims the next file.
  void end_download(Job& job, std::string error, bool cancelled = false) {
    release_handle(job);
    if (!cancelled && error.empty()) error = finish_staging(job);
    if (cancelled || !error.empty()) {
      job.discard_staging();
      if (!cancelled) fail(std::move(error));
      jobs_[job.at].reset();
    } else if (job.digest) {
      std::string failed = install(job);
      jobs_[job.at].reset();
      if (!failed.empty()) fail(std::move(failed));
    } else {
      bool wake = false;
      {
        std::lock_guard lock(schedule_mutex_);
        staged_.push_back(std::move(jobs_[job.at]));
        // A worker already draining the queue takes this file too; another is woken only when
        // none is, or when the queue grows past what those awake keep up with.
        wake = draining_ == 0 || staged_.size() > kStagedPerDrainer * draining_;
      }
      if (wake) work_wake_.notify_one();
    }
    if (!cancelled) claim_next();
  }

  // Writes the rest and closes the staging file (made here for an empty body); empty when the
  // whole body is on disk.
  std::string finish_staging(Job& job) {
    std::string error;
    if (job.fd < 0 && !open_staging(job, error)) return error;  // an empty body
    if (!flush(job)) return unfinished_text();
    give_back_piece(job);  // the job waits for a worker without its buffer
    const int fd = job.fd;
    job.fd = -1;
    if (::close(fd) != 0) {
      ::unlink(job.staging.c_str());
      return unfinished_text();
    }
    return {};
  }

  const std::string& unfinished_text() const {
    return texts_.unfinished.empty() ? texts_.unsaved : texts_.unfinished;
  }

  // Pieces are gathered in buffers kept for the next download, instead of a fresh allocation
  // (and its page faults) per file.
  void take_piece(Job& job) {
    if (spare_pieces_.empty()) return job.piece.reserve(std::min<std::uint64_t>(job.limit, kPieceSize));
    job.piece = std::move(spare_pieces_.back());
    spare_pieces_.pop_back();
  }

  void give_back_piece(Job& job) {
    job.piece.clear();
    if (job.piece.capacity() >= kPieceSize && spare_pieces_.size() < permits_) spare_pieces_.push_back(std::move(job.piece));
    std::string().swap(job.piece);
  }

  // A link, a pipe or anything else but a regular file in the staging file's place is refused,
  // never written through or waited on.
  bool open_staging(Job& job, std::string& error) {
    auto opened = open_state_file(job.staging, StateFileAccess::write);
    if (!opened) {
      error = texts_.no_staging;
      return false;
    }
    job.fd = *opened;
    return true;
  }

  // Writes the gathered piece to the staging file.
  bool flush(Job& job) {
    if (job.piece.empty()) return true;
    const bool written = platform::write_all(job.fd, job.piece).ok();
    job.piece.clear();
    return written;
  }

  bool on_chunk(Job& job, std::string_view chunk) {
    if (job.fd < 0) {
      long status = 0;
      curl().easy_getinfo(job.handle, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) return false;
      if (announced_size_differs(job)) return false;
      if (!open_staging(job, job.error)) return false;
      take_piece(job);
    }
    job.received += chunk.size();
    if (job.received > job.limit) {
      job.error = texts_.too_large;
      return false;
    }
    if (job.digest) job.digest->update(chunk);
    bool written = true;
    if (job.piece.empty() && chunk.size() >= kPieceSize) {
      written = platform::write_all(job.fd, chunk).ok();
    } else {
      job.piece.append(chunk);
      if (job.piece.size() >= kPieceSize) written = flush(job);
    }
    if (!written) {
      job.error = texts_.unsaved;
      return false;
    }
    if (rules_.file_progress && job.file->size &&
        (job.received >= job.next_file_report || job.received == *job.file->size)) {
      rules_.file_progress(*job.file, job.received, *job.file->size);
      job.next_file_report = job.received + rules_.file_progress_step;
    }
    const std::uint64_t now = counter_.fetch_add(chunk.size()) + chunk.size();
    if (job.received - job.last_report >= rules_.progress_step) {
      if (progress_) progress_(BatchCounts{BatchCounts::downloading, now, total_});
      job.last_report = job.received;
    }
    return true;
  }
  // True (with the job's error set) when the answer announces a length other than the declared size.
  bool announced_size_differs(Job& job) {
    if (texts_.size_changed.empty() || !job.file->size || !job.handle) return false;
    long status = 0;
    curl().easy_getinfo(job.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return false;
    curl_off_t announced = -1;
    if (curl().easy_getinfo(job.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK || announced < 0)
      return false;
    if (static_cast<std::uint64_t>(announced) == *job.file->size) return false;
    job.error = texts_.size_changed;
    return true;
  }

  void collect_transfers() {
    int left = 0;
    while (CURLMsg* message = curl().multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Job* job = nullptr;
      curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&job));
      const CURLcode code = message->data.result;
      curl().multi_remove_handle(multi_, job->handle);
      std::string verdict = transfer_verdict(*job, code);
      end_download(*job, std::move(verdict), cancelled_.load());
    }
  }

  // The failure of a finished transfer; empty when the whole body arrived.
  std::string transfer_verdict(Job& job, CURLcode code) {
    if (code == CURLE_OK && job.fd < 0 && job.error.empty()) announced_size_differs(job);
    auto answer = job.transfer->finish(job.handle, code);
    const long status = answer ? answer->status : answer.error().status;
    if (!job.error.empty()) return job.error;
    if (status != 0 && (status < 200 || status > 299) && rules_.http_status_text) return rules_.http_status_text(status);
    if (status != 0 && (status < 200 || status > 299))
      return rules_.http_status_in_text ? texts_.http_failed + " (HTTP " + std::to_string(status) + ")."
                                        : texts_.http_failed;
    if (!answer) return status == 0 ? texts_.failed : texts_.interrupted;
    return {};
  }

  // Stops every download still running and deletes its staging file.
  void cancel_transfers() {
    while (!in_multi_.empty()) {
      auto [handle, job] = *in_multi_.begin();
      curl().multi_remove_handle(multi_, handle);
      end_download(*job, {}, true);
    }
  }

  CURL* acquire_handle() {
    if (idle_handles_.empty()) return curl().easy_init();
    CURL* h = idle_handles_.back();
    idle_handles_.pop_back();
    return h;
  }

  void release_handle(Job& job) {
    if (!job.handle) return;
    in_multi_.erase(job.handle);
    curl().easy_reset(job.handle);
    idle_handles_.push_back(job.handle);
    job.handle = nullptr;
    job.transfer.reset();
  }

  std::vector<const BatchFile*> files_;  // the caller's, which outlive the batch
  const BatchRules& rules_;
  const BatchTexts& texts_;
  const BatchProgress& progress_;
  unsigned permits_;
  std::optional<std::uint64_t> total_;
  ClientOptions options_;

  // Transfer thread only.
  std::vector<std::unique_ptr<Job>> jobs_;  // by file index, while the file downloads
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::vector<CURL*> idle_handles_;
  std::map<CURL*, Job*> in_multi_;
  std::unordered_set<std::string> made_folders_;  // target folders made (or found) in this batch
  std::vector<std::string> spare_pieces_;         // piece buffers of finished downloads
  IdleCoreProbe probe_;
  platform::IdleCores idle_cores_;
  std::chrono::steady_clock::time_point next_sample_;
  bool cores_taken_ = false;

  std::atomic<std::uint64_t> counter_{0};
  std::atomic<bool> cancelled_{false};

  std::mutex schedule_mutex_;  // guards the members below
  std::condition_variable work_wake_;
  std::size_t next_ = 0;
  std::size_t checking_ = 0;          // checks under way on workers
  bool transfers_done_ = false;       // the transfer thread hands over nothing more
  std::deque<std::size_t> incoming_;  // files a worker found must be fetched, with their slots
  std::deque<std::size_t> checks_;    // files the transfer thread claimed whose targets need a check
  std::deque<std::unique_ptr<Job>> staged_;  // staging files written whole, to verify and install
  std::size_t draining_ = 0;  // workers awake taking staged files, until `staged_` is empty
  std::optional<std::string> failure_;
};

// Equal for two paths exactly when they are equal component by component (as path comparison
// finds), but hashable: the path's text with every run of separators written as one. Here the
// components are the parts between separators (a leading one being the root, a trailing one
// giving an empty last part), so that text tells them apart just as they are. Most paths have no
// such run and are used as they are; the others are written out into `written`.
std::string_view component_key(const std::filesystem::path& path, std::deque<std::string>& written) {
  const std::string& text = path.native();
  if (text.find("//") == std::string::npos) return text;
  std::string& key = written.emplace_back();
  for (char c : text)
    if (c != '/' || key.empty() || key.back() != '/') key += c;
  return key;
}

}  // namespace

IdleCoreProbe set_idle_core_probe(IdleCoreProbe probe) {
  std::lock_guard lock(probe_mutex);
  std::swap(idle_core_probe, probe);
  return probe;
}

std::optional<std::filesystem::path> staging_path(const std::filesystem::path& target, std::string_view suffix) {
  const auto name = target.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto staging = target;
  staging.replace_filename(name.string() + std::string(suffix));
  return staging;
}

Status download_batch(const std::vector<BatchFile>& files, const HttpClient& client, const BatchRules& rules,
                      const BatchProgress& progress, std::uint8_t concurrency) {
  std::vector<const BatchFile*> unique;
  unique.reserve(files.size());
  std::unordered_set<std::string_view> seen;
  std::deque<std::string> written;
  seen.reserve(files.size());
  for (const auto& file : files)
    if (seen.insert(component_key(file.path, written)).second) unique.push_back(&file);

  std::optional<std::uint64_t> total = std::uint64_t{0};
  for (const BatchFile* file : unique) {
    if (!file->size) {
      total.reset();
      break;
    }
    *total += *file->size;
  }
  const unsigned permits = std::clamp<unsigned>(concurrency, 1, 16);
  if (progress) progress(BatchCounts{BatchCounts::started, 0, total});

  Batch batch(std::move(unique), client, rules, progress, permits, total);
  if (auto status = batch.run(); !status) return status;
  if (progress) progress(BatchCounts{BatchCounts::finished, batch.counter(), total});
  return {};
}

}  // namespace velmora::net
