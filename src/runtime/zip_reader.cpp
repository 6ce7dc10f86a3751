#include "runtime/zip_reader.h"

#include "platform/file_read.h"
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>


namespace velmora {
namespace {

constexpr std::size_t kBlock = 131072;

Error invalid() { return error_from_message("Invalid ZIP archive."); }
Error unsupported() { return error_from_message("Unsupported ZIP archive."); }

// Why the archive did not open, as the launcher words it.
Error open_error(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  if (code == ZIP_ER_NOENT) return error_from_message(io_error_text(ENOENT));
  if (code == ZIP_ER_MULTIDISK || code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP) return unsupported();
  if ((code == ZIP_ER_OPEN || code == ZIP_ER_READ) && zip_error_system_type(error) == ZIP_ET_SYS &&
      zip_error_code_system(error) != 0)
    return error_from_message(io_error_text(zip_error_code_system(error)));
  if (code == ZIP_ER_MEMORY) return error_from_message(io_error_text(ENOMEM));
  return invalid();
}

// A failed read of entry content: damage to the entry itself, or the archive not reading. libzip
// reports a length that differs from the directory's, once the CRC-32 matched, as an inconsistency.
ZipReadFailure read_error(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_INCONS:
      return {ZipReadFault::Length, error_from_message("ZIP entry is corrupt.")};
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_EOF:
      return {ZipReadFault::Content, error_from_message("ZIP entry is corrupt.")};
    default:
      return {ZipReadFault::Content, error_from_message("Unable to read ZIP entry.")};
  }
}

struct CloseFile {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using OpenedFile = std::unique_ptr<zip_file_t, CloseFile>;

// The entry opened for reading: stored or deflated, not encrypted.
Result<OpenedFile, ZipReadFailure> open_file(zip_t* archive, std::size_t index, std::size_t count) {
  auto unopened = [](std::string_view text) { return ZipReadFailure{ZipReadFault::Open, error_from_message(text)}; };
  if (archive == nullptr || index >= count) return unopened("Unable to read ZIP entry.");
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return unopened("Unable to read ZIP entry.");
  const bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method != ZIP_EM_NONE;
  const bool known_method =
      (stat.valid & ZIP_STAT_COMP_METHOD) != 0 && (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE);
  if (encrypted || !known_method) return unopened("Unsupported ZIP entry.");
  OpenedFile file(zip_fopen_index(archive, index, 0));
  if (!file) return ZipReadFailure{ZipReadFault::Open, read_error(zip_get_error(archive)).error};
  return file;
}

// libzip's error record while an archive opens, released at the end of the scope.
struct OpenError {
  zip_error_t e;
  OpenError() { zip_error_init(&e); }
  ~OpenError() { zip_error_fini(&e); }
  OpenError(const OpenError&) = delete;
  OpenError& operator=(const OpenError&) = delete;
};

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}
std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

Error impossible_size(std::string_view name) {
  return error_from_message("ZIP entry " + std::string(name) + " declares an impossible size; the archive is damaged.");
}

// Bytes of the archive from `offset`, `length` of them, or none when they cannot be read.
using ArchiveBytes = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t length)>;

// The first entry of the archive's directory whose recorded sizes no archive of `total` bytes can
// hold: a size of 0xFFFFFFFF without the ZIP64 record that would carry the real one, or a
// compressed size beyond the archive's end. Archives whose directory is not read here (ZIP64
// directories, a broken end record) give none.
std::optional<std::string> find_impossible_entry(const ArchiveBytes& read, std::uint64_t total) {
  constexpr std::size_t kEndRecord = 22, kHeader = 46;
  if (total < kEndRecord) return std::nullopt;
  const std::size_t tail_length = static_cast<std::size_t>(std::min<std::uint64_t>(total, kEndRecord + 65535));
  const auto tail = read(total - tail_length, tail_length);
  if (!tail) return std::nullopt;
  const std::size_t end = tail->rfind("PK\x05\x06", std::string::npos, 4);
  if (end == std::string::npos || end + kEndRecord > tail->size()) return std::nullopt;
  const std::uint16_t count = le16(*tail, end + 10);
  const std::uint32_t directory_size = le32(*tail, end + 12), directory_at = le32(*tail, end + 16);
  if (directory_at == 0xFFFFFFFFu || std::uint64_t{directory_at} + directory_size > total) return std::nullopt;
  const auto directory = read(directory_at, directory_size);
  if (!directory) return std::nullopt;
  const std::string_view all = *directory;
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (at + kHeader > all.size() || all.substr(at, 4) != "PK\x01\x02") return std::nullopt;
    const std::uint32_t compressed = le32(all, at + 20), size = le32(all, at + 24);
    const std::size_t name_length = le16(all, at + 28), extra_length = le16(all, at + 30),
                      comment_length = le16(all, at + 32);
    if (at + kHeader + name_length + extra_length > all.size()) return std::nullopt;
    const std::string_view name = all.substr(at + kHeader, name_length);
    const std::string_view extra = all.substr(at + kHeader + name_length, extra_length);
    bool zip64 = false;
    for (std::size_t e = 0; e + 4 <= extra.size(); e += 4 + le16(extra, e + 2))
      if (le16(extra, e) == 0x0001) zip64 = true;
    if (((compressed == 0xFFFFFFFFu || size == 0xFFFFFFFFu) && !zip64) ||
        (compressed != 0xFFFFFFFFu && compressed > total))
      return std::string(name);
    at += kHeader + name_length + extra_length + comment_length;
  }
  return std::nullopt;
}

std::optional<std::string> find_impossible_entry(const std::filesystem::path& path) {
  auto fd = open_state_file(path, StateFileAccess::read);
  if (!fd) return std::nullopt;
  struct stat info{};
  std::optional<std::string> found;
  if (::fstat(*fd, &info) == 0) {
    found = find_impossible_entry(
        [fd = *fd](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
          std::string bytes(length, '\0');
          std::size_t done = 0;
          while (done < length) {
            const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n <= 0) return std::nullopt;
            done += static_cast<std::size_t>(n);
          }
          return bytes;
        },
        static_cast<std::uint64_t>(info.st_size));
  }
  ::close(*fd);
  return found;
}

}  // namespace

void ZipReader::Discard::operator()(::zip* archive) const { zip_discard(archive); }

ZipReader::ZipReader(ZipReader&& other) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&& other) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const std::filesystem::path& path) {
  OpenError error;
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error.e);
  if (source == nullptr) return open_error(&error.e);
  auto reader = open_source(source, &error.e);
  if (!reader) {
    // libzip refuses such a directory with a text that names neither the entry nor the fault.
    if (auto damaged = find_impossible_entry(path)) return impossible_size(*damaged);
    return reader;
  }
  std::error_code size_error;
  const std::uint64_t total = std::filesystem::file_size(path, size_error);
  if (!size_error) {
    for (const auto& entry : reader->entries_)
      if (entry.compressed > total) return impossible_size(entry.name);
  }
  if (reader->entries_.empty()) {
    // libzip takes an empty file for an empty archive; it holds no directory at all.
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 || ec) return invalid();
  }
  return reader;
}

Result<ZipReader> ZipReader::open_bytes(std::string_view bytes) {
  if (bytes.empty()) return invalid();
  OpenError error;
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error.e);
  if (source == nullptr) return open_error(&error.e);
  auto reader = open_source(source, &error.e);
  if (!reader) {
    auto from_memory = [bytes](std::uint64_t offset, std::size_t length) -> std::optional<std::string> {
      return std::string(bytes.substr(static_cast<std::size_t>(offset), length));
    };
    if (auto damaged = find_impossible_entry(from_memory, bytes.size())) return impossible_size(*damaged);
    return reader;
  }
  for (const auto& entry : reader->entries_)
    if (entry.compressed > bytes.size()) return impossible_size(entry.name);
  return reader;
}

Result<ZipReader> ZipReader::open_source(zip_source_t* source, zip_error_t* error) {
  ZipReader reader;
  reader.archive_.reset(zip_open_from_source(source, ZIP_RDONLY, error));
  if (!reader.archive_) {
    zip_source_free(source);
    return open_error(error);
  }
  zip_t* archive = reader.archive_.get();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return invalid();
  reader.entries_.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0)
      return invalid();
    ZipEntry entry;
    entry.name = stat.name;
    entry.size = stat.size;
    if ((stat.valid & ZIP_STAT_COMP_SIZE) != 0) entry.compressed = stat.comp_size;
    entry.folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) != 0) return invalid();
    if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) entry.unixMode = attributes >> 16;
    reader.entries_.push_back(std::move(entry));
  }
  return reader;
}

Status ZipReader::check_opens(std::size_t index) const {
  auto file = open_file(archive_.get(), index, entries_.size());
  if (!file) return file.error().error;
  return {};
}

Status ZipReader::read(std::size_t index, const ZipSink& sink) const {
  auto read = read_entry(index, sink);
  if (!read) return read.error().error;
  return {};
}

Result<void, ZipReadFailure> ZipReader::read_entry(std::size_t index, const ZipSink& sink) const {
  auto file = open_file(archive_.get(), index, entries_.size());
  if (!file) return file.error();
  const ZipReadFailure wrong_length{ZipReadFault::Length, error_from_message("ZIP entry is corrupt.")};
  const std::uint64_t expected = entries_[index].size;
  std::uint64_t produced = 0;
  std::vector<char> block(kBlock);
  for (;;) {
    // The last read, at the end of the entry, is where libzip compares length and CRC-32.
    const zip_int64_t n = zip_fread(file->get(), block.data(), block.size());
    if (n < 0) return read_error(zip_file_get_error(file->get()));
    if (n == 0) break;
    produced += static_cast<std::uint64_t>(n);
    if (produced > expected) return wrong_length;
    if (auto sent = sink(std::string_view(block.data(), static_cast<std::size_t>(n))); !sent)
      return ZipReadFailure{ZipReadFault::Sink, std::move(sent.error())};
  }
  if (produced != expected) return wrong_length;
  return {};
}

}  // namespace velmora
