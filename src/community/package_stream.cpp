/*
 * Works on a package from several threads while the downloading thread appends to it in take().
 * Once the header is in, plan() turns the pictures into jobs ordered by where they end in the file
 * and starts the workers; hashing has its own thread. `lock_` guards the shared counters, while
 * bytes below a published `available_` no longer change and are read without it. finish(), called
 * after the last take(), joins workers and hasher and then chooses between the early text and a
 * fresh one made from the whole file.
 */
#include "community/package_stream.h"

#include <algorithm>

#include "community/cosmetic_package.h"
#include "community/skin_png.h"
#include "platform/large_pages.h"
#include "util/json_equal.h"

namespace velmora {

PackageStream::PackageStream(const json::OrderedJson& record, std::size_t capacity, unsigned workers)
    : record_(record), capacity_(capacity), worker_count_(workers) {
  // Reserving the full capacity keeps later appends from reallocating, which would leave `bytes_`
  // and the threads' views dangling.
  reserve_large(file_, capacity);
  bytes_ = file_.data();
  // Without workers there is no hasher, and take() digests each piece itself.
  if (workers > 0) hasher_ = std::thread([this] { hash(); });
}

PackageStream::~PackageStream() {
  {
    // The flags are set under the lock so that a thread between its test and its wait cannot miss
    // the wake-up. `failed_` ends the workers after their current job, `closing_` ends the hasher.
    // After finish() only the populater can be left to join.
    std::lock_guard held(lock_);
    failed_ = true;
    closing_ = true;
  }
  changed_.notify_all();
  hash_wanted_.notify_all();
  for (auto& worker : workers_) worker.join();
  if (hasher_.joinable()) hasher_.join();
  if (populater_.joinable()) populater_.join();
}

bool PackageStream::take(std::string_view piece) {
  // The file stays within its capacity, so the subtraction cannot wrap. With a capacity of 100 and
  // 90 bytes held, 10 more pass and 11 are refused before anything is appended.
  if (piece.size() > capacity_ - file_.size()) return false;
  file_.append(piece);
  if (!hasher_.joinable()) digest_.update(piece);
  if (!planned_) plan();
  bool ready = false;
  bool hash_more = false;
  {
    std::lock_guard held(lock_);
    available_ = file_.size();
    // Jobs are ordered by end, so when the next one is not ready, no later one is. One piece may
    // complete several jobs, hence the wake-up for all workers.
    ready = next_ < jobs_.size() && jobs_[next_].end <= available_;
    // With 500,000 bytes waiting the hasher sleeps on; at 530,000 it is past the step of 524,288
    // and is woken. A shorter tail is left until finish() sets `complete_`.
    hash_more = hasher_.joinable() && available_ - hash_asked_ >= kHashStep;
    if (hash_more) hash_asked_ = available_;
  }
  if (ready) changed_.notify_all();
  if (hash_more) hash_wanted_.notify_one();
  return true;
}

void PackageStream::hash() {
  std::size_t hashed = 0;
  std::unique_lock held(lock_);
  while (true) {
    hash_wanted_.wait(held, [&] { return closing_ || complete_ || hash_asked_ > hashed; });
    if (closing_) return;
    const std::size_t end = complete_ ? available_ : hash_asked_;
    if (end == hashed) return;  // the whole file is hashed
    // The digest is updated without the lock so that take() is not held up. While this thread
    // runs, no other touches `digest_`.
    held.unlock();
    digest_.update(std::string_view(bytes_ + hashed, end - hashed));
    hashed = end;
    held.lock();
  }
}

void PackageStream::plan() {
  const std::string_view file(bytes_, file_.size());
  // Returning with `planned_` still false makes take() try again with the next piece, until the
  // whole header is in.
  if (file.size() < kPackageFixedBytes) return;
  const std::size_t header_length = package_header_length(file);
  // A wrong start or an overlong header ends the attempts. No jobs are made, so finish() takes the
  // whole-file path.
  if (file.substr(0, kPackageMagic.size()) != kPackageMagic || header_length > kPackageHeaderMaxBytes) {
    planned_ = true;
    return;
  }
  if (file.size() < kPackageFixedBytes + header_length) return;
  planned_ = true;
  // Errors and an emote's animation are left to the whole file.
  auto plan = plan_preview(file, record_);
  if (!plan || plan->animation) return;

  std::vector<Job> jobs;
  for (std::size_t piece = 0; piece <= plan->frames.size(); ++piece) {
    const json::OrderedJson& entry = plan->entry(piece == 0 ? plan->main : plan->frames[piece - 1]);
    auto offset = whole_number(json::member_or_null(entry, "offset"));
    auto size = whole_number(json::member_or_null(entry, "size"));
    auto raw_size = whole_number(json::member_or_null(entry, "rawSize"));
    // Offset and size are bounded by the capacity, so their sum in `end` cannot wrap. Returning
    // here leaves `plan_` empty, which sends finish() to the whole file.
    if (!offset || !size || !raw_size || *offset > capacity_ || *size > capacity_ ||
        *raw_size > kPackageEntryMaxBytes)
      return;
    jobs.push_back(Job{kPackageFixedBytes + header_length + *offset + *size, piece});
  }
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.end < b.end; });
  // Needs no check: the loop has already validated this number as piece 0.
  picture_size_ = *whole_number(json::member_or_null(plan->entry(plan->main), "rawSize"));
  // Sized before the workers start and not resized later, so each job can write its own element
  // without the lock.
  frame_sizes_.resize(plan->frames.size());
  plan_ = std::move(plan.value());
  {
    std::lock_guard held(lock_);
    jobs_ = std::move(jobs);
    available_ = file_.size();
  }
  for (unsigned i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { work(); });
  // The rest of the file's buffer is faulted in ahead of the download, off its thread: fresh
  // pages cost the downloading thread more than the bytes it copies into them.
  const std::uint64_t end = jobs_.back().end;  // the jobs are in the order of their ends
  const std::size_t from = file_.size();
  const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(end, capacity_));
  if (worker_count_ > 0 && to > from)
    populater_ = std::thread([start = file_.data() + from, size = to - from] { populate_for_writing(start, size); });
}

void PackageStream::work() {
  std::unique_lock held(lock_);
  while (true) {
    changed_.wait(held, [&] {
      // `complete_` also releases jobs whose end lies past the last byte received; otherwise a
      // truncated file would leave the workers waiting for good.
      return failed_ || next_ >= jobs_.size() || complete_ || jobs_[next_].end <= available_;
    });
    if (failed_ || next_ >= jobs_.size()) return;
    // Taking the job and advancing `next_` under one lock gives each job to a single thread.
    const Job job = jobs_[next_++];
    const std::size_t available = available_;
    held.unlock();
    const bool ok = run(job, available);
    held.lock();
    // Failed jobs are counted too, which is why finish() tests `failed_` as well as the count.
    ++done_;
    if (!ok) {
      failed_ = true;
      changed_.notify_all();
    }
  }
}

PreviewText& PackageStream::text() {
  // Made by the first entry to be written, off the downloading thread: the text is tens of
  // megabytes of fresh memory.
  std::call_once(text_made_, [&] {
    text_ = std::make_unique<PreviewText>(*plan_, record_, picture_size_, nullptr);
  });
  return *text_;
}

bool PackageStream::run(const Job& job, std::size_t available) {
  // The view stops at the size read under the lock; file_.size() may be changing on the
  // downloading thread.
  const PackageContext context{std::string_view(bytes_, available), plan_->header_length, plan_->header_bytes, record_};
  if (job.piece == 0) {
    auto picture = read_package_entry(context, plan_->entry(plan_->main));
    if (!picture || !has_png_signature(*picture)) return false;
    if (plan_->cape) {
      auto size = check_cape_texture(*picture);
      if (!size) return false;
      // A frame can be finished before the main picture, so frame sizes are only recorded here and
      // compared in finish().
      reference_ = *size;
    }
    return text().put(0, *picture);
  }
  auto frame = read_package_entry(context, plan_->entry(plan_->frames[job.piece - 1]));
  if (!frame) return false;
  auto size = check_cape_texture(*frame);
  if (!size) return false;
  frame_sizes_[job.piece - 1] = *size;
  return text().put(job.piece, *frame);
}

std::size_t PackageStream::entries_read() const {
  std::lock_guard held(lock_);
  return done_;
}

Result<json::WrittenText> PackageStream::finish() {
  {
    std::lock_guard held(lock_);
    complete_ = true;
    available_ = file_.size();
    read_early_ = done_;
  }
  changed_.notify_all();
  hash_wanted_.notify_all();
  // The calling thread takes jobs as well, and with no workers it runs them all. It returns once
  // none is left to hand out, so the joins below wait for those still running.
  if (!jobs_.empty()) work();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  if (hasher_.joinable()) hasher_.join();

  const std::string* hash = text_member(record_, "hash");
  // Has to follow the hasher's join, since only then does the digest cover the whole file.
  const std::string digest = digest_.hex();
  const bool trusted = hash && !digest.empty() && digest == *hash;
  const bool all_read = plan_ && !failed_ && done_ == jobs_.size() &&
                        std::all_of(frame_sizes_.begin(), frame_sizes_.end(), [&](CapeSize size) {
                          return size.width == reference_.width && size.height == reference_.height;
                        });
  if (trusted && all_read) return std::move(text()).take();
  // The early work is being discarded, so none of it counts as used.
  read_early_ = 0;
  return write_cosmetic_preview(file_, record_);
}

}  // namespace velmora
