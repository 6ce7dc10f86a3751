#include "imports/pack_prepare.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/file_stamp.h"
#include "util/hashing.h"

namespace velmora {
namespace {

constexpr std::string_view kChangedText = "Instance files changed during export. Close the game and retry.";

// True when the bytes read for `file` are the bytes it was listed with. A file whose pack bytes
// are its own is checked by the SHA-1 the listing took of them, else (options.txt, filtered) the
// source bytes are checked by their SHA-512.
bool still_as_listed(const ExportFile& file, std::string_view bytes) {
  if (file.content) return digest_hex(DigestKind::sha512, bytes) == file.sourceSha512;
  return sha1_hex(bytes) == file.sha1;
}

// Reads, checks and deflates one file. `input` holds the file's bytes meanwhile and `output`
// receives the stream; both are reused from file to file, and either may be handed on with the
// answer (a stored file keeps its bytes in `input`'s buffer).
Result<PreparedFile> prepare(const ImportSource& source, const PrepareJob& job, PackBuffer& input, PackBuffer& output) {
  const ExportFile& file = *job.file;
  if (!job.carried) {
    // A download entry is not written: one whose stamp is still the settled one the listing saw
    // has not been written since, else it is read again and hashed as it is read.
    if (file.settled && !source.archive && platform::stamp_at(source.root / file.path) == file.settled) {
      return PreparedFile{};
    }
    DigestState sha512(DigestKind::sha512);
    auto read = check_source_file_chunks(source, file.path, [&](std::string_view chunk) { sha512.update(chunk); });
    if (!read) return read.error();
    if (sha512.hex() != file.sourceSha512) return error_from_message(kChangedText);
    return PreparedFile{};
  }
  std::size_t length = 0;
  input.reserve(static_cast<std::size_t>(file.size), 0);
  auto read = check_source_file_chunks(source, file.path, [&](std::string_view chunk) {
    if (input.capacity - length < chunk.size()) input.reserve(std::max(length + chunk.size(), input.capacity * 2), length);
    std::memcpy(input.data.get() + length, chunk.data(), chunk.size());
    length += chunk.size();
  });
  if (!read) return read.error();
  const std::string_view own(input.data.get(), length);
  if (!still_as_listed(file, own)) return error_from_message(kChangedText);
  const std::string_view bytes = file.content ? std::string_view(*file.content) : own;
  PreparedFile prepared;
  prepared.crc = static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  prepared.size = bytes.size();
  if (!file.content && looks_incompressible(own)) {
    prepared.stored = true;
    prepared.length = length;
    prepared.buffer = std::move(input);
    input = PackBuffer{};
    return prepared;
  }
  auto deflated = deflate_into(bytes, output);
  if (!deflated) return import_failed("Compression failed.");
  prepared.length = *deflated;
  prepared.buffer = std::move(output);
  output = PackBuffer{};
  return prepared;
}

}  // namespace

namespace {

constexpr unsigned kMostThreads = 4;
constexpr int kLevel = 6;
constexpr std::size_t kProbedSize = 1u << 20;  // files at least this large are sampled first
constexpr std::size_t kSampleSize = 32u << 10;
constexpr std::size_t kSamples = 8;

constexpr std::size_t kStoredBlock = 65535;  // the most a stored deflate block holds
constexpr std::size_t kStoredHeader = 5;     // final flag and type, LEN, NLEN

// The raw deflate stream of `data` at `level` in the first bytes of `out`; none when zlib fails.
std::optional<std::size_t> deflate_at(std::string_view data, int level, PackBuffer& out) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  out.reserve(deflateBound(&stream, static_cast<uLong>(std::min<std::size_t>(data.size(), ULONG_MAX))), 0);
  std::size_t in_at = 0;
  std::size_t out_at = 0;
  int code = Z_OK;
  while (code == Z_OK) {
    if (out_at == out.capacity) out.reserve(out.capacity + (1u << 16), out_at);
    const std::size_t in_chunk = std::min<std::size_t>(data.size() - in_at, UINT_MAX);
    const std::size_t out_chunk = std::min<std::size_t>(out.capacity - out_at, UINT_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_at));
    stream.avail_in = static_cast<uInt>(in_chunk);
    stream.next_out = reinterpret_cast<Bytef*>(out.data.get() + out_at);
    stream.avail_out = static_cast<uInt>(out_chunk);
    code = deflate(&stream, in_at + in_chunk == data.size() ? Z_FINISH : Z_NO_FLUSH);
    in_at += in_chunk - stream.avail_in;
    out_at += out_chunk - stream.avail_out;
    if (code == Z_BUF_ERROR && stream.avail_out != 0) break;
    if (code == Z_BUF_ERROR) code = Z_OK;
  }
  deflateEnd(&stream);
  if (code != Z_STREAM_END) return std::nullopt;
  return out_at;
}

}  // namespace

void PackBuffer::reserve(std::size_t size, std::size_t keep) {
  if (size <= capacity) return;
  auto grown = std::make_unique_for_overwrite<char[]>(size);
  if (keep != 0) std::memcpy(grown.get(), data.get(), keep);
  data = std::move(grown);
  capacity = size;
}

std::uint64_t PreparedFile::stream_size() const { return stored ? stored_stream_size(length) : length; }

std::size_t PreparedFile::read_stream(std::uint64_t offset, char* out, std::size_t count) const {
  const std::string_view bytes(buffer.data.get(), length);
  if (stored) return read_stored_stream(bytes, offset, out, count);
  if (offset >= length) return 0;
  const std::size_t n = std::min<std::uint64_t>(count, length - offset);
  std::memcpy(out, bytes.data() + offset, n);
  return n;
}

std::uint64_t stored_stream_size(std::uint64_t size) {
  const std::uint64_t blocks = size == 0 ? 1 : (size + kStoredBlock - 1) / kStoredBlock;
  return size + blocks * kStoredHeader;
}

std::size_t read_stored_stream(std::string_view data, std::uint64_t offset, char* out, std::size_t count) {
  const std::uint64_t total = stored_stream_size(data.size());
  std::size_t done = 0;
  while (done < count && offset < total) {
    const std::uint64_t block = offset / (kStoredBlock + kStoredHeader);
    const std::uint64_t within = offset % (kStoredBlock + kStoredHeader);
    const std::uint64_t start = block * kStoredBlock;
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kStoredBlock, data.size() - start));
    if (within < kStoredHeader) {
      const bool last = start + size == data.size();
      const unsigned char header[kStoredHeader] = {
          static_cast<unsigned char>(last ? 1 : 0), static_cast<unsigned char>(size & 0xff),
          static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(~size & 0xff),
          static_cast<unsigned char>((~size >> 8) & 0xff)};
      const std::size_t n = std::min<std::size_t>(count - done, kStoredHeader - within);
      std::memcpy(out + done, header + within, n);
      done += n;
      offset += n;
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(within - kStoredHeader);
    const std::size_t n = std::min(count - done, size - at);
    std::memcpy(out + done, data.data() + start + at, n);
    done += n;
    offset += n;
  }
  return done;
}

// True when stretches spread over the whole of `data` all fail to shrink by 2% at level 6: bytes
// that are already compressed (jars, zipped resource packs, pictures).
bool looks_incompressible(std::string_view data) {
  if (data.size() < kProbedSize) return false;
  PackBuffer sample;
  for (std::size_t i = 0; i < kSamples; ++i) {
    const std::size_t at = (data.size() - kSampleSize) / (kSamples - 1) * i;
    auto size = deflate_at(data.substr(at, kSampleSize), kLevel, sample);
    if (!size || *size < kSampleSize - kSampleSize / 50) return false;
  }
  return true;
}

unsigned export_file_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads); }

std::optional<std::size_t> deflate_into(std::string_view data, PackBuffer& out) { return deflate_at(data, kLevel, out); }

PackPreparer::PackPreparer(const ImportSource& source, std::vector<PrepareJob> jobs, unsigned threads,
                           std::uint64_t budget)
    : source_(source), jobs_(std::move(jobs)), budget_(budget), done_(jobs_.size()) {
  threads = std::clamp(threads, 1u, static_cast<unsigned>(std::max<std::size_t>(jobs_.size(), 1)));
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PackPreparer::~PackPreparer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
}

bool PackPreparer::may_start(std::size_t at) const {
  return at == next_take_ || held_ + jobs_[at].file->size <= budget_;
}

void PackPreparer::work() {
  PackBuffer input;  // this thread's buffers, kept from file to file unless handed on
  PackBuffer output;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || next_start_ >= jobs_.size() || may_start(next_start_); });
    if (stopping_ || next_start_ >= jobs_.size()) return;
    const std::size_t at = next_start_++;
    held_ += jobs_[at].file->size;
    for (PackBuffer* own : {&input, &output}) {
      if (own->data || spare_.empty()) continue;
      spare_bytes_ -= spare_.back().capacity;
      *own = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    auto result = prepare(source_, jobs_[at], input, output);
    lock.lock();
    done_[at] = std::move(result);
    changed_.notify_all();
  }
}

void PackPreparer::give_back(PackBuffer buffer) {
  std::lock_guard lock(mutex_);
  // Kept within half the read-ahead budget; the rest are freed.
  if (!buffer.data || spare_bytes_ + buffer.capacity > budget_ / 2) return;
  spare_bytes_ += buffer.capacity;
  spare_.push_back(std::move(buffer));
}

Result<PreparedFile> PackPreparer::take(std::size_t at) {
  std::unique_lock lock(mutex_);
  next_take_ = at;
  changed_.notify_all();
  changed_.wait(lock, [&] { return done_[at].has_value(); });
  Result<PreparedFile> result = std::move(*done_[at]);
  done_[at].reset();
  held_ -= jobs_[at].file->size;
  next_take_ = at + 1;
  changed_.notify_all();
  return result;
}

}  // namespace velmora
