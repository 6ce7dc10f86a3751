#pragma once
// A cosmetic package read while it downloads: its SHA-256 is taken as the bytes arrive, and once
// the header is in, the pictures the preview shows are decrypted, inflated, checked and written
// into the preview's text by a few worker threads, each as soon as its bytes are all in. Nothing
// of that work is trusted before the whole file's digest equals the catalogue record's `hash`:
// when it does not, or any entry or check failed, every result is thrown away and the preview is
// made from the whole file by write_cosmetic_preview, with its answer and texts.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "community/cosmetic_package.h"
#include "community/preview_layout.h"
#include "util/hashing.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

class PackageStream {
 public:
  // With workers, the digest is taken by a thread of its own, woken for at least this many new
  // bytes at a time rather than for every piece.
  static constexpr std::size_t kHashStep = std::size_t{512} << 10;

  // `record` is the cosmetic's catalogue record and must outlive the stream; `capacity` bounds the
  // file (the download's own limit), `workers` the threads that read entries besides the one
  // calling finish().
  PackageStream(const json::OrderedJson& record, std::size_t capacity, unsigned workers);
  ~PackageStream();
  PackageStream(const PackageStream&) = delete;
  PackageStream& operator=(const PackageStream&) = delete;

  // Takes the next piece of the file; false once the file would outgrow its capacity.
  bool take(std::string_view piece);

  // The preview of the whole file taken: write_cosmetic_preview's answer, made from the work done
  // while the file arrived when the digest matched and all of it succeeded.
  Result<json::WrittenText> finish();

  // Entries read so far by the workers and finish().
  std::size_t entries_read() const;
  // The number of entries finish() used from the work done before the last byte was taken.
  std::size_t entries_read_early() const { return read_early_; }

 private:
  struct Job {
    std::uint64_t end = 0;  // the file size at which every byte of the entry is in
    std::size_t piece = 0;  // 0: the main picture, k: frame k - 1
  };

  void plan();
  void work();
  void hash();
  bool run(const Job& job, std::size_t available);
  PreviewText& text();

  const json::OrderedJson& record_;
  std::size_t capacity_;
  std::string file_;
  const char* bytes_ = nullptr;  // file_'s bytes, which never move: reserved at the capacity
  Sha256State digest_;
  bool planned_ = false;
  unsigned worker_count_ = 0;

  std::optional<PreviewPlan> plan_;
  std::uint64_t picture_size_ = 0;
  std::once_flag text_made_;
  std::unique_ptr<PreviewText> text_;
  std::vector<Job> jobs_;  // by `end`
  CapeSize reference_;     // the main picture's size, for capes
  std::vector<CapeSize> frame_sizes_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::size_t available_ = 0;  // bytes the workers may read
  std::size_t next_ = 0;       // the next job to hand out
  std::size_t done_ = 0;       // jobs finished
  bool complete_ = false;      // every byte is in
  bool failed_ = false;        // a job failed: the rest are not started
  std::vector<std::thread> workers_;
  std::size_t read_early_ = 0;
  // The hashing thread digests up to `hash_asked_` (all of the file once it is complete), so that
  // the downloading thread only keeps the bytes.
  std::thread hasher_;
  std::thread populater_;  // faults in the file's buffer ahead of the download
  std::condition_variable hash_wanted_;
  std::size_t hash_asked_ = 0;
  bool closing_ = false;
};

}  // namespace velmora
