#pragma once
// Reads, checks and deflates a pack's files on several threads ahead of the archive writer, which
// takes them back one at a time in list order. The files waiting to be taken are bounded by a byte
// budget; the next file to take is always let through, however large.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imports/file_rules.h"
#include "imports/pack_writer.h"
#include "util/result.h"

namespace velmora {

// A byte buffer that grows without clearing what it adds, passed from file to file.
struct PackBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  // Room for at least `size` bytes; the first `keep` bytes stay.
  void reserve(std::size_t size, std::size_t keep);
};

// One file of the pack as the writer needs it: when carried, its raw deflate stream (level 6) in
// the first `length` bytes of `buffer`, or with `stored` the pack bytes themselves there, sent as
// stored deflate blocks; else nothing. crc and size describe the pack bytes. Give the buffer back
// once copied.
struct PreparedFile {
  PackBuffer buffer;
  std::size_t length = 0;
  bool stored = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;

  std::uint64_t stream_size() const;
  // Copies the stream's bytes from `offset` on into `out`, at most `count`; answers how many.
  std::size_t read_stream(std::uint64_t offset, char* out, std::size_t count) const;
};

struct PrepareJob {
  const ExportFile* file = nullptr;
  bool carried = false;  // false: only read again and checked
};

class PackPreparer {
 public:
  PackPreparer(const ImportSource& source, std::vector<PrepareJob> jobs, unsigned threads, std::uint64_t budget);
  ~PackPreparer();
  PackPreparer(const PackPreparer&) = delete;
  PackPreparer& operator=(const PackPreparer&) = delete;

  // Waits for job `at` and answers it. Jobs are taken in order, each once.
  Result<PreparedFile> take(std::size_t at);

  // Hands a taken file's buffer back for the next file to fill.
  void give_back(PackBuffer buffer);

 private:
  void work();
  bool may_start(std::size_t at) const;

  const ImportSource& source_;
  std::vector<PrepareJob> jobs_;
  std::uint64_t budget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Result<PreparedFile>>> done_;
  std::size_t next_start_ = 0;
  std::size_t next_take_ = 0;
  std::uint64_t held_ = 0;  // sizes of the jobs started and not yet taken
  bool stopping_ = false;
  std::vector<PackBuffer> spare_;  // buffers given back, reused before any new one
  std::uint64_t spare_bytes_ = 0;
  std::vector<std::thread> threads_;
};

// How many threads read, hash and deflate an export's files at once.
unsigned export_file_threads();

// True for data of at least 1 MiB whose sampled stretches all fail to shrink at level 6.
bool looks_incompressible(std::string_view data);

// The raw deflate stream of `data` at level 6 in the first bytes of `out`; answers its length.
std::optional<std::size_t> deflate_into(std::string_view data, PackBuffer& out);

// `data` framed as stored deflate blocks: the stream's length, and its bytes from `offset` on
// copied into `out` (at most `count`; answers how many).
std::uint64_t stored_stream_size(std::uint64_t size);
std::size_t read_stored_stream(std::string_view data, std::uint64_t offset, char* out, std::size_t count);

}  // namespace velmora
