#include "runtime/zip_reader.h"

#include "platform/file_read.h"
#include <zip.h>

#include <cerrno>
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

// A failed read of entry content: damage to the entry itself, or the archive not reading.
Error read_error(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
      return error_from_message("ZIP entry is corrupt.");
    default:
      return error_from_message("Unable to read ZIP entry.");
  }
}

// libzip's error record while an archive opens, released at the end of the scope.
struct OpenError {
  zip_error_t e;
  OpenError() { zip_error_init(&e); }
  ~OpenError() { zip_error_fini(&e); }
  OpenError(const OpenError&) = delete;
  OpenError& operator=(const OpenError&) = delete;
};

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
  if (reader && reader->entries_.empty()) {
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
  return open_source(source, &error.e);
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
    entry.folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) != 0) return invalid();
    if (system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) entry.unixMode = attributes >> 16;
    reader.entries_.push_back(std::move(entry));
  }
  return reader;
}

Status ZipReader::read(std::size_t index, const ZipSink& sink) const {
  auto corrupt = [] { return error_from_message("ZIP entry is corrupt."); };
  if (!archive_ || index >= entries_.size()) return error_from_message("Unable to read ZIP entry.");
  zip_t* archive = archive_.get();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return error_from_message("Unable to read ZIP entry.");
  const bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method != ZIP_EM_NONE;
  const bool known_method =
      (stat.valid & ZIP_STAT_COMP_METHOD) != 0 && (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE);
  if (encrypted || !known_method) return error_from_message("Unsupported ZIP entry.");

  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return read_error(zip_get_error(archive));
  struct Closer {
    zip_file_t* f;
    ~Closer() { zip_fclose(f); }
  } closer{file};

  const std::uint64_t expected = entries_[index].size;
  std::uint64_t produced = 0;
  std::vector<char> block(kBlock);
  for (;;) {
    // The last read, at the end of the entry, is where libzip compares length and CRC-32.
    const zip_int64_t n = zip_fread(file, block.data(), block.size());
    if (n < 0) return read_error(zip_file_get_error(file));
    if (n == 0) break;
    produced += static_cast<std::uint64_t>(n);
    if (produced > expected) return corrupt();
    if (auto sent = sink(std::string_view(block.data(), static_cast<std::size_t>(n))); !sent) return sent;
  }
  if (produced != expected) return corrupt();
  return {};
}

}  // namespace velmora
