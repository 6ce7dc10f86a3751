// One thread drives every transfer of the batch on a libcurl multi handle (so connections are
// reused across the batch); checks of files already on disk, which are CPU and disk bound, run on
// a few worker threads. At most `concurrency` files are being checked or downloaded at any moment.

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

// What the check of an existing target found.
struct CheckResult {
  enum Kind { Reuse, Download, Failed } kind = Download;
  std::uint64_t length = 0;
  std::string error;
};

// Hashes an existing target, giving up early once the batch is cancelled.
CheckResult check_existing(const BatchFile& file, const BatchTexts& texts, const std::atomic<bool>& cancelled) {
  std::error_code ec;
  if (file.size) {
    const auto length = std::filesystem::file_size(file.path, ec);
    if (ec || length != *file.size) return {};
  }
  const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {CheckResult::Failed, 0, texts.missing};
  DigestState digest(file.digest);
  std::vector<char> block(65'536);
  while (true) {
    if (cancelled.load(std::memory_order_relaxed)) {
      ::close(fd);
      return {CheckResult::Failed, 0, "Download queue stopped."};
    }
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !digest) {
      ::close(fd);
      return {CheckResult::Failed, 0, texts.unreadable};
    }
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  if (digest.hex() != ascii_lower(file.expected)) return {};
  const auto length = std::filesystem::file_size(file.path, ec);
  if (ec) return {CheckResult::Failed, 0, texts.unreadable_size};
  return {CheckResult::Reuse, length, {}};
}

struct Job {
  const BatchFile* file = nullptr;
  std::filesystem::path staging;
  std::unique_ptr<CurlTransfer> transfer;
  CURL* handle = nullptr;
  int fd = -1;
  std::unique_ptr<DigestState> digest;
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

class Batch {
 public:
  Batch(std::vector<BatchFile> files, const HttpClient& client, const BatchRules& rules, const BatchProgress& progress,
        unsigned permits, std::optional<std::uint64_t> total)
      : files_(std::move(files)), rules_(rules), texts_(rules.texts), progress_(progress), permits_(permits), total_(total) {
    options_ = client.options();
    options_.follow_redirects = false;  // a redirect target would bypass the host rule
    options_.max_body_bytes.reset();    // each file has its own limit, enforced while streaming
  }

  ~Batch() {
    stop_checkers();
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

    std::vector<Job> jobs(files_.size());
    size_t next = 0;
    while (true) {
      while (!failure_ && active_ < permits_ && next < jobs.size()) {
        jobs[next].file = &files_[next];
        ++active_;
        start(jobs[next++]);
      }
      if (active_ == 0) break;
      int running = 0;
      curl().multi_perform(multi_, &running);
      collect_transfers();
      collect_checks();
      if (failure_) cancel_transfers();
      if (active_ == 0 || (!failure_ && active_ < permits_ && next < jobs.size())) continue;  // refill at once
      curl().multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    if (failure_) return error_from_message(*failure_);
    return {};
  }

 private:
  void fail(std::string text) {
    if (!failure_) failure_ = std::move(text);
  }

  void start(Job& job) {
    if (!is_hex_text(job.file->expected, digest_hex_length(job.file->digest))) return finish_job(job, texts_.no_digest);
    std::error_code ec;
    if (std::filesystem::is_regular_file(job.file->path, ec)) return submit_check(job);
    begin_download(job);
  }

  // Ends the job's use of its slot; a non-empty text fails the batch.
  void finish_job(Job& job, std::string error) {
    job.discard_staging();
    if (!error.empty()) fail(std::move(error));
    --active_;
  }

  void begin_download(Job& job) {
    std::error_code ec;
    std::filesystem::create_directories(job.file->path.parent_path(), ec);
    if (ec) return finish_job(job, texts_.no_folder);
    auto url = rules_.url_rule ? rules_.url_rule(job.file->url) : Result<std::string>(job.file->url);
    if (!url) return finish_job(job, url.error().message);
    auto staging = staging_path(job.file->path, rules_.staging_suffix);
    if (!staging) return finish_job(job, texts_.bad_name);
    job.staging = *staging;
    job.limit = job.file->size.value_or(rules_.unsized_limit);

    Request request;
    request.url = *url;
    job.transfer = std::make_unique<CurlTransfer>(options_, request,
                                                       [this, &job](std::string_view chunk) { return on_chunk(job, chunk); });
    job.handle = acquire_handle();
    if (!job.handle || job.transfer->attach(job.handle)) return finish_job(job, texts_.failed);
    if (rules_.stall_limit) {
      curl().easy_setopt(job.handle, CURLOPT_TIMEOUT_MS, 0L);
      curl().easy_setopt(job.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl().easy_setopt(job.handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(rules_.stall_limit->count()));
    }
    curl().easy_setopt(job.handle, CURLOPT_SHARE, share_);
    curl().easy_setopt(job.handle, CURLOPT_PRIVATE, &job);
    if (curl().multi_add_handle(multi_, job.handle) != CURLM_OK) {
      release_handle(job);
      return finish_job(job, texts_.failed);
    }
  }

  // A link, a pipe or anything else but a regular file in the staging file's place is refused,
  // never written through or waited on.
  bool open_staging(Job& job) {
    auto opened = open_state_file(job.staging, StateFileAccess::write);
    if (!opened) {
      job.error = texts_.no_staging;
      return false;
    }
    job.fd = *opened;
    job.digest = std::make_unique<DigestState>(job.file->digest);
    return true;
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
      if (!open_staging(job)) return false;
    }
    job.received += chunk.size();
    if (job.received > job.limit) {
      job.error = texts_.too_large;
      return false;
    }
    job.digest->update(chunk);
    if (!platform::write_all(job.fd, chunk).ok()) {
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
      finish_job(*job, complete_download(*job, code));
    }
  }

  // The outcome of a finished transfer: empty when the file is in place.
  std::string complete_download(Job& job, CURLcode code) {
    if (code == CURLE_OK && job.fd < 0 && job.error.empty()) announced_size_differs(job);
    auto answer = job.transfer->finish(job.handle, code);
    release_handle(job);
    const long status = answer ? answer->status : answer.error().status;
    if (!job.error.empty()) return job.error;
    if (status != 0 && (status < 200 || status > 299))
      return rules_.http_status_in_text ? texts_.http_failed + " (HTTP " + std::to_string(status) + ")."
                                        : texts_.http_failed;
    if (!answer) return status == 0 ? texts_.failed : texts_.interrupted;
    if (job.fd < 0 && !open_staging(job)) return job.error;  // an empty body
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
    if (::rename(job.staging.c_str(), job.file->path.c_str()) != 0) {
      ::unlink(job.staging.c_str());
      return texts_.not_installed;
    }
    return {};
  }

  // Stops every transfer still running; their staging files are deleted.
  void cancel_transfers() {
    for (CURL* h : std::set<CURL*>(in_multi_.begin(), in_multi_.end())) {
      Job* job = nullptr;
      curl().easy_getinfo(h, CURLINFO_PRIVATE, reinterpret_cast<char**>(&job));
      curl().multi_remove_handle(multi_, h);
      release_handle(*job);
      finish_job(*job, {});
    }
    cancelled_.store(true);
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

  // ---- Checks of existing targets on worker threads ----

  void submit_check(Job& job) {
    {
      std::lock_guard lock(check_mutex_);
      check_queue_.push_back(&job);
      if (checkers_.size() < permits_ && checkers_.size() < files_.size()) checkers_.emplace_back([this] { check_loop(); });
    }
    check_wake_.notify_one();
  }

  void check_loop() {
    while (true) {
      Job* job = nullptr;
      {
        std::unique_lock lock(check_mutex_);
        check_wake_.wait(lock, [this] { return stopping_ || !check_queue_.empty(); });
        if (check_queue_.empty()) return;
        job = check_queue_.front();
        check_queue_.pop_front();
      }
      CheckResult result;
      try {
        result = check_existing(*job->file, texts_, cancelled_);
      } catch (const std::exception& e) {
        result = {CheckResult::Failed, 0, e.what()};
      }
      {
        std::lock_guard lock(check_mutex_);
        check_done_.emplace_back(job, std::move(result));
      }
      curl().multi_wakeup(multi_);
    }
  }

  void collect_checks() {
    std::deque<std::pair<Job*, CheckResult>> done;
    {
      std::lock_guard lock(check_mutex_);
      done.swap(check_done_);
    }
    for (auto& [job, result] : done) {
      if (result.kind == CheckResult::Failed) {
        finish_job(*job, failure_ ? std::string() : result.error);
      } else if (result.kind == CheckResult::Reuse) {
        counter_.fetch_add(result.length);
        finish_job(*job, {});
      } else if (failure_) {
        finish_job(*job, {});
      } else {
        begin_download(*job);
      }
    }
  }

  void stop_checkers() {
    {
      std::lock_guard lock(check_mutex_);
      stopping_ = true;
    }
    check_wake_.notify_all();
    for (auto& t : checkers_) t.join();
    checkers_.clear();
  }

  std::vector<BatchFile> files_;
  const BatchRules& rules_;
  const BatchTexts& texts_;
  const BatchProgress& progress_;
  unsigned permits_;
  std::optional<std::uint64_t> total_;
  ClientOptions options_;

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::vector<CURL*> idle_handles_;
  std::set<CURL*> in_multi_;
  unsigned active_ = 0;
  std::optional<std::string> failure_;
  std::atomic<std::uint64_t> counter_{0};
  std::atomic<bool> cancelled_{false};

  std::mutex check_mutex_;
  std::condition_variable check_wake_;
  std::deque<Job*> check_queue_;
  std::deque<std::pair<Job*, CheckResult>> check_done_;
  std::vector<std::thread> checkers_;
  bool stopping_ = false;
};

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
  std::vector<BatchFile> unique;
  std::set<std::filesystem::path> seen;
  for (const auto& file : files)
    if (seen.insert(file.path).second) unique.push_back(file);

  std::optional<std::uint64_t> total = std::uint64_t{0};
  for (const auto& file : unique) {
    if (!file.size) {
      total.reset();
      break;
    }
    *total += *file.size;
  }
  const unsigned permits = std::clamp<unsigned>(concurrency, 1, 16);
  if (progress) progress(BatchCounts{BatchCounts::started, 0, total});

  Batch batch(std::move(unique), client, rules, progress, permits, total);
  if (auto status = batch.run(); !status) return status;
  if (progress) progress(BatchCounts{BatchCounts::finished, batch.counter(), total});
  return {};
}

}  // namespace velmora::net
