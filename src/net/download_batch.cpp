// As many worker threads as the batch's concurrency each take the next file of the list, check an
// existing target and, when the file must be fetched, hand its transfer to the one thread that
// drives every download on a libcurl multi handle (so connections are reused across the batch);
// the worker then hashes and writes the pieces that thread receives and checks the result, which
// the transfer thread renames into place. A worker holds its file until the file is verified or
// has failed, so at most `concurrency` files are being checked or downloaded at any moment; it
// does not wait for the rename, as that thread may be busy receiving for a while. The transfer
// thread does little more than receive and rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <thread>

#include "net/curl_transfer.h"
#include "net/download_batch.h"
#include "platform/file_read.h"
#include "platform/fs.h"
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
CheckResult check_existing(const BatchFile& file, const BatchTexts& texts, const std::atomic<bool>& cancelled) {
  struct stat info {};
  if (::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {CheckResult::Absent, 0, {}};
  if (file.size && static_cast<std::uint64_t>(info.st_size) != *file.size) return {};
  const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {CheckResult::Failed, 0, texts.missing};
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
    if (n < 0 || !digest) return answer({CheckResult::Failed, 0, texts.unreadable});
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<size_t>(n)));
  }
  if (digest.hex() != ascii_lower(file.expected)) return answer({});
  if (::fstat(fd, &info) != 0) return answer({CheckResult::Failed, 0, texts.unreadable_size});
  return answer({CheckResult::Reuse, static_cast<std::uint64_t>(info.st_size), {}});
}

// The pieces of one download on their way from the transfer thread to the worker that hashes
// and writes them, and the transfer's verdict once it is over.
struct Handoff {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> pieces;
  std::size_t queued = 0;  // bytes in `pieces`
  bool ended = false;      // the transfer is over; `error` and `cancelled` hold its verdict
  bool cancelled = false;  // stopped because the batch failed elsewhere
  std::string error;       // the transfer's failure; empty when the whole body arrived
};

struct Job {
  const BatchFile* file = nullptr;
  std::filesystem::path staging;
  int fd = -1;
  std::unique_ptr<DigestState> digest;
  Handoff handoff;
  std::atomic<bool> write_failed{false};  // set by the worker; the transfer stops at its next piece

  // Transfer thread only.
  std::unique_ptr<CurlTransfer> transfer;
  CURL* handle = nullptr;
  std::string piece;  // received bytes not handed over yet
  std::uint64_t received = 0;
  std::uint64_t last_report = 0;
  std::uint64_t next_file_report = 0;
  std::uint64_t limit = 0;
  bool refused_status = false;
  std::string error;  // set by the body sink when it stops the transfer

  // Closes and deletes the staging file, if one was made.
  void discard_staging() {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
    ::unlink(staging.c_str());
  }
};

// Received bytes are handed to the worker in pieces of this size; a transfer waits while more
// than kMaxQueued bytes of its file are not written yet.
constexpr std::size_t kPieceSize = 262'144;
constexpr std::size_t kMaxQueued = 4 * kPieceSize;

class Batch {
 public:
  Batch(std::vector<const BatchFile*> files, const HttpClient& client, const BatchRules& rules, const BatchProgress& progress,
        unsigned permits, std::optional<std::uint64_t> total)
      : files_(std::move(files)), rules_(rules), texts_(rules.texts), progress_(progress), permits_(permits), total_(total) {
    options_ = client.options();
    options_.follow_redirects = false;  // a redirect target would bypass the host rule
    options_.max_body_bytes.reset();    // each file has its own limit, enforced while streaming
  }

  ~Batch() {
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
    workers_left_ = count;
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back([this] { work(); });
    drive_transfers();
    for (auto& t : workers) t.join();
    if (failure_) return error_from_message(*failure_);
    return {};
  }

 private:
  // ---- Workers: each holds one file at a time, from its check to its place ----

  void work() {
    while (auto at = claim()) {
      std::string error = run_job(*at);
      if (!error.empty()) fail(std::move(error));
    }
    {
      std::lock_guard lock(schedule_mutex_);
      --workers_left_;
    }
    curl().multi_wakeup(multi_);
  }

  // The index of the next file of the list, nothing once the list is done or the batch failed.
  std::optional<std::size_t> claim() {
    std::lock_guard lock(schedule_mutex_);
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
    curl().multi_wakeup(multi_);
  }

  // Empty when the file is verified and handed over for its rename (or the batch was stopped meanwhile).
  // A file's download state is made only when it must be fetched: most files of a warm batch are
  // reused, and the state of thousands of them costs more to set up than checking them.
  std::string run_job(std::size_t at) {
    const BatchFile& file = *files_[at];
    if (!is_hex_text(file.expected, digest_hex_length(file.digest))) return texts_.no_digest;
    CheckResult result;
    try {
      result = check_existing(file, texts_, cancelled_);
    } catch (const std::exception& e) {
      result = {CheckResult::Failed, 0, e.what()};
    }
    if (result.kind == CheckResult::Failed) return cancelled_.load() ? std::string() : result.error;
    if (result.kind == CheckResult::Reuse) {
      counter_.fetch_add(result.length);
      return {};
    }
    if (cancelled_.load()) return {};
    jobs_[at] = std::make_unique<Job>();  // this worker's slot: no other thread writes it
    Job& job = *jobs_[at];
    job.file = &file;
    {
      std::lock_guard lock(schedule_mutex_);
      incoming_.push_back(&job);
    }
    curl().multi_wakeup(multi_);
    write_pieces(job);
    return complete_download(job);
  }

  // Hashes and writes the pieces the transfer thread hands over until the transfer is over.
  void write_pieces(Job& job) {
    Handoff& h = job.handoff;
    while (true) {
      std::unique_lock lock(h.mutex);
      h.wake.wait(lock, [&] { return !h.pieces.empty() || h.ended; });
      if (h.pieces.empty()) return;
      std::string piece = std::move(h.pieces.front());
      h.pieces.pop_front();
      h.queued -= piece.size();
      lock.unlock();
      h.wake.notify_all();
      if (job.write_failed.load()) continue;
      job.digest->update(piece);
      if (!platform::write_all(job.fd, piece).ok()) job.write_failed.store(true);
    }
  }

  // The outcome of a finished transfer whose pieces are all written: empty when the file is verified.
  std::string complete_download(Job& job) {
    const Handoff& h = job.handoff;
    std::string error = job.write_failed.load() ? texts_.unsaved : h.error;
    if (error.empty() && h.cancelled) {
      job.discard_staging();
      return {};
    }
    if (error.empty() && job.fd < 0 && !open_staging(job, error)) return error;  // an empty body
    if (!error.empty()) {
      job.discard_staging();
      return error;
    }
    const int fd = job.fd;
    job.fd = -1;
    if (::close(fd) != 0) {
      ::unlink(job.staging.c_str());
      return texts_.unsaved;
    }
    const bool size_ok = !job.file->size || job.received == *job.file->size;
    if (!size_ok || job.digest->hex() != ascii_lower(job.file->expected)) {
      ::unlink(job.staging.c_str());
      return texts_.mismatch;
    }
    {
      std::lock_guard lock(schedule_mutex_);
      installs_.push_back(&job);
    }
    curl().multi_wakeup(multi_);
    return {};
  }

  // The transfer thread renames each verified staging file over its target, so that every target
  // of the batch is replaced from the caller's thread; a failed rename fails the batch.
  void install_verified(const Job& job) {
    if (::rename(job.staging.c_str(), job.file->path.c_str()) == 0) return;
    ::unlink(job.staging.c_str());
    fail(texts_.not_installed);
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
    job.digest = std::make_unique<DigestState>(job.file->digest);
    return true;
  }

  // ---- The transfer thread: every download of the batch on one multi handle ----

  void drive_transfers() {
    while (true) {
      std::deque<Job*> incoming, installs;
      bool workers_done = false;
      {
        std::lock_guard lock(schedule_mutex_);
        incoming.swap(incoming_);
        installs.swap(installs_);
        workers_done = workers_left_ == 0;
      }
      for (Job* job : installs) install_verified(*job);
      for (Job* job : incoming) begin_download(*job);
      if (workers_done && in_multi_.empty()) return;
      int running = 0;
      curl().multi_perform(multi_, &running);
      collect_transfers();
      if (cancelled_.load()) cancel_transfers();
      curl().multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  // Ends the transfer of a job and hands its verdict to the job's worker.
  void end_transfer(Job& job, std::string error, bool cancelled = false) {
    release_handle(job);
    Handoff& h = job.handoff;
    {
      std::lock_guard lock(h.mutex);
      if (!job.piece.empty()) {
        h.queued += job.piece.size();
        h.pieces.push_back(std::move(job.piece));
        job.piece.clear();
      }
      h.ended = true;
      h.cancelled = cancelled;
      h.error = std::move(error);
    }
    h.wake.notify_all();
  }

  void begin_download(Job& job) {
    if (cancelled_.load()) return end_transfer(job, {}, true);
    std::error_code ec;
    std::filesystem::create_directories(job.file->path.parent_path(), ec);
    if (ec) return end_transfer(job, texts_.no_folder);
    auto url = rules_.url_rule ? rules_.url_rule(job.file->url) : Result<std::string>(job.file->url);
    if (!url) return end_transfer(job, url.error().message);
    auto staging = staging_path(job.file->path, rules_.staging_suffix);
    if (!staging) return end_transfer(job, texts_.bad_name);
    job.staging = *staging;
    job.limit = job.file->size.value_or(rules_.unsized_limit);

    Request request;
    request.url = *url;
    job.transfer = std::make_unique<CurlTransfer>(options_, request,
                                                       [this, &job](std::string_view chunk) { return on_chunk(job, chunk); });
    job.handle = acquire_handle();
    if (!job.handle || job.transfer->attach(job.handle)) return end_transfer(job, texts_.failed);
    if (rules_.stall_limit) {
      curl().easy_setopt(job.handle, CURLOPT_TIMEOUT_MS, 0L);
      curl().easy_setopt(job.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl().easy_setopt(job.handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(rules_.stall_limit->count()));
    }
    curl().easy_setopt(job.handle, CURLOPT_SHARE, share_);
    curl().easy_setopt(job.handle, CURLOPT_PRIVATE, &job);
    if (curl().multi_add_handle(multi_, job.handle) != CURLM_OK) return end_transfer(job, texts_.failed);
  }

  // Hands the gathered bytes to the worker, waiting while too many of them are not written yet.
  void hand_over(Job& job) {
    Handoff& h = job.handoff;
    {
      std::unique_lock lock(h.mutex);
      h.wake.wait(lock, [&] { return h.queued < kMaxQueued; });
      h.queued += job.piece.size();
      h.pieces.push_back(std::move(job.piece));
    }
    h.wake.notify_all();
    job.piece.clear();
    job.piece.reserve(kPieceSize);
  }

  bool on_chunk(Job& job, std::string_view chunk) {
    if (job.fd < 0) {
      long status = 0;
      curl().easy_getinfo(job.handle, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) {
        job.refused_status = true;
        return false;
      }
      if (announced_size_differs(job)) return false;
      if (!open_staging(job, job.error)) return false;
      job.piece.reserve(kPieceSize);
    }
    if (job.write_failed.load()) {
      job.error = texts_.unsaved;
      return false;
    }
    job.received += chunk.size();
    if (job.received > job.limit) {
      job.error = texts_.too_large;
      return false;
    }
    job.piece.append(chunk);
    if (job.piece.size() >= kPieceSize) hand_over(job);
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
      end_transfer(*job, transfer_verdict(*job, code));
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

  // Stops every transfer still running; their workers delete the staging files.
  void cancel_transfers() {
    for (CURL* h : std::set<CURL*>(in_multi_.begin(), in_multi_.end())) {
      Job* job = nullptr;
      curl().easy_getinfo(h, CURLINFO_PRIVATE, reinterpret_cast<char**>(&job));
      curl().multi_remove_handle(multi_, h);
      end_transfer(*job, {}, true);
    }
  }

  CURL* acquire_handle() {
    CURL* h = nullptr;
    if (!idle_handles_.empty()) {
      h = idle_handles_.back();
      idle_handles_.pop_back();
    } else {
      h = curl().easy_init();
    }
    if (h) in_multi_.insert(h);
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
  std::vector<std::unique_ptr<Job>> jobs_;  // by file index; made for files that are fetched, kept until the end

  // Transfer thread only.
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::vector<CURL*> idle_handles_;
  std::set<CURL*> in_multi_;

  std::atomic<std::uint64_t> counter_{0};
  std::atomic<bool> cancelled_{false};

  std::mutex schedule_mutex_;  // guards the five members below
  std::size_t next_ = 0;
  std::size_t workers_left_ = 0;
  std::deque<Job*> incoming_;  // downloads handed to the transfer thread
  std::deque<Job*> installs_;  // verified staging files to rename over their targets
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
