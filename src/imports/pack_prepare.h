#pragma once
// Reads, checks and deflates a pack's files on several threads ahead of the archive writer, which
// takes them back one at a time in list order. The files waiting to be taken are bounded by a byte
// budget; the next file to take is always let through, however large.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "imports/file_rules.h"
#include "imports/pack_writer.h"
#include "util/result.h"

namespace velmora {

// One file of the pack as the writer needs it: its raw deflate stream (level 6) in the first
// `deflated_size` bytes of `deflated` when the file is carried, else nothing; crc and size describe
// the pack bytes. `deflated` is a reused buffer: give it back once copied.
struct PreparedFile {
  std::string deflated;
  std::size_t deflated_size = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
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
  void give_back(std::string buffer);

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
  std::vector<std::string> spare_;  // buffers given back, reused before any new one
  std::vector<std::thread> threads_;
};

// How many threads read, hash and deflate an export's files at once.
unsigned export_file_threads();

// The raw deflate stream (no header, level 6) of `data`; none when zlib fails. A large file whose
// sampled stretches do not shrink is written as stored blocks.
std::optional<std::string> deflate_raw(std::string_view data);

// deflate_raw written into the first bytes of `out`, which is grown as needed but never shrunk
// (its earlier content beyond the stream is left as it is); answers the stream's length.
std::optional<std::size_t> deflate_raw_into(std::string_view data, std::string& out);

}  // namespace velmora
