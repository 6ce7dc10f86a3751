#include "runtime/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "instances/log_text.h"

namespace velmora {
namespace {

constexpr std::size_t kBlock = 131072;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool read_at(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

Error invalid() { return error_from_message("Invalid ZIP archive."); }

}  // namespace

ZipReader::ZipReader(ZipReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), entries_(std::move(other.entries_)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    entries_ = std::move(other.entries_);
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  ZipReader zip;
  zip.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (zip.fd_ < 0) return error_from_message(io_error_text(errno));
  struct stat info {};
  if (::fstat(zip.fd_, &info) != 0) return error_from_message(io_error_text(errno));
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  if (file_size < 22) return invalid();

  // The end record sits in the last 22 bytes plus at most 65,535 bytes of comment.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 22 + 65535);
  std::vector<unsigned char> tail(tail_size);
  if (!read_at(zip.fd_, tail.data(), tail.size(), file_size - tail_size)) return invalid();
  std::size_t end = tail.size() - 22 + 1;
  bool found = false;
  while (end-- > 0) {
    if (u32(&tail[end]) == kEndSignature && end + 22 + u16(&tail[end + 20]) == tail.size()) {
      found = true;
      break;
    }
  }
  if (!found) return invalid();
  const unsigned char* record = &tail[end];
  const std::uint16_t disk = u16(record + 4), directory_disk = u16(record + 6);
  const std::uint16_t count = u16(record + 10);
  const std::uint32_t directory_size = u32(record + 12), directory_offset = u32(record + 16);
  if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF || disk != 0 ||
      directory_disk != 0 || u16(record + 8) != count)
    return error_from_message("Unsupported ZIP archive.");
  if (std::uint64_t(directory_offset) + directory_size > file_size) return invalid();

  std::vector<unsigned char> directory(directory_size);
  if (!read_at(zip.fd_, directory.data(), directory.size(), directory_offset)) return invalid();
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (at + 46 > directory.size() || u32(&directory[at]) != kCentralSignature) return invalid();
    const unsigned char* h = &directory[at];
    ZipEntry entry;
    const std::uint16_t made_by = u16(h + 4);
    entry.flags = u16(h + 8);
    entry.method = u16(h + 10);
    entry.crc32 = u32(h + 16);
    const std::uint32_t compressed = u32(h + 20), size = u32(h + 24);
    const std::size_t name_length = u16(h + 28), extra_length = u16(h + 30), comment_length = u16(h + 32);
    const std::uint32_t external = u32(h + 38), offset = u32(h + 42);
    if (compressed == 0xFFFFFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
      return error_from_message("Unsupported ZIP archive.");
    const std::size_t next = at + 46 + name_length + extra_length + comment_length;
    if (next > directory.size()) return invalid();
    entry.name.assign(reinterpret_cast<const char*>(h + 46), name_length);
    entry.compressedSize = compressed;
    entry.size = size;
    entry.localOffset = offset;
    entry.folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    if ((made_by >> 8) == 3 && (external >> 16) != 0) entry.unixMode = external >> 16;
    zip.entries_.push_back(std::move(entry));
    at = next;
  }
  return zip;
}

Status ZipReader::read(std::size_t index, const ZipSink& sink) const {
  auto unreadable = [] { return error_from_message("Unable to read ZIP entry."); };
  auto corrupt = [] { return error_from_message("ZIP entry is corrupt."); };
  if (index >= entries_.size()) return unreadable();
  const ZipEntry& entry = entries_[index];
  if ((entry.flags & 1) != 0 || (entry.method != kStored && entry.method != kDeflated))
    return error_from_message("Unsupported ZIP entry.");
  unsigned char local[30];
  if (!read_at(fd_, local, sizeof local, entry.localOffset) || u32(local) != kLocalSignature) return unreadable();
  std::uint64_t offset = entry.localOffset + 30 + u16(local + 26) + u16(local + 28);

  std::vector<unsigned char> input(kBlock);
  std::vector<unsigned char> output(kBlock);
  std::uint64_t remaining = entry.compressedSize;
  std::uint64_t produced = 0;
  uLong crc = ::crc32(0L, Z_NULL, 0);
  auto deliver = [&](const unsigned char* data, std::size_t length) -> Status {
    produced += length;
    if (produced > entry.size) return corrupt();
    crc = ::crc32(crc, data, static_cast<uInt>(length));
    return sink(std::string_view(reinterpret_cast<const char*>(data), length));
  };

  if (entry.method == kStored) {
    if (entry.compressedSize != entry.size) return corrupt();
    while (remaining > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kBlock));
      if (!read_at(fd_, input.data(), take, offset)) return unreadable();
      offset += take;
      remaining -= take;
      if (auto sent = deliver(input.data(), take); !sent) return sent;
    }
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return unreadable();
    struct Closer {
      z_stream* s;
      ~Closer() { inflateEnd(s); }
    } closer{&stream};
    int state = Z_OK;
    while (state != Z_STREAM_END) {
      if (stream.avail_in == 0) {
        if (remaining == 0) return corrupt();
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kBlock));
        if (!read_at(fd_, input.data(), take, offset)) return unreadable();
        offset += take;
        remaining -= take;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(take);
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      state = inflate(&stream, Z_NO_FLUSH);
      if (state != Z_OK && state != Z_STREAM_END) return corrupt();
      const std::size_t length = output.size() - stream.avail_out;
      if (length > 0)
        if (auto sent = deliver(output.data(), length); !sent) return sent;
    }
  }
  if (produced != entry.size || crc != entry.crc32) return corrupt();
  return {};
}

}  // namespace velmora
