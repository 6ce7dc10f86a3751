#pragma once
// Reading the launcher's package archives through libzip: the directory, and the content of one
// entry at a time in blocks. Stored and deflated entries are read; split archives and encrypted
// entries are refused.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

struct zip;  // libzip's archive handle (zip_t)
struct zip_source;
struct zip_error;
typedef struct zip_error zip_error_t;

namespace velmora {

struct ZipEntry {
  std::string name;                        // the bytes stored in the archive
  bool folder = false;                     // the name ends with "/" or "\"
  std::optional<std::uint32_t> unixMode;   // st_mode bits, when the archive was made on Unix
  std::uint64_t size = 0;                  // uncompressed
  std::uint64_t compressed = 0;            // as stored in the archive
};

// Receives an entry's content block by block; an error stops the read and is its answer.
using ZipSink = std::function<Status(std::string_view block)>;

// What stopped the read of an entry, for callers that word each case their own way.
enum class ZipReadFault {
  Open,     // the entry does not open: encrypted, compressed by a method not read here, or unreachable
  Content,  // the content does not inflate, its CRC-32 differs, or the archive does not read
  Length,   // the content is longer or shorter than the size the directory records
  Sink,     // the sink's own error
};

struct ZipReadFailure {
  ZipReadFault fault = ZipReadFault::Content;
  Error error;  // the text `read` answers
};

class ZipReader {
 public:
  // Opens the file and reads its directory. The system error text when it cannot be opened,
  // "Invalid ZIP archive." or "Unsupported ZIP archive." when the directory does not read, and
  // "ZIP entry <name> declares an impossible size; the archive is damaged." for an entry whose
  // recorded size no archive of this length can hold.
  static Result<ZipReader> open(const std::filesystem::path& path);
  // The same over bytes held in memory (a mod jar being checked), which must outlive the reader;
  // "Invalid ZIP archive." when they hold no archive.
  static Result<ZipReader> open_bytes(std::string_view bytes);

  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Streams the entry's content in blocks of at most 131,072 bytes. "Unable to read ZIP entry.",
  // "Unsupported ZIP entry." or "ZIP entry is corrupt." (the content does not inflate, or its
  // length or CRC-32 differs from the directory), or the sink's error. One read at a time.
  Status read(std::size_t index, const ZipSink& sink) const;
  // The same, with what stopped the read.
  Result<void, ZipReadFailure> read_entry(std::size_t index, const ZipSink& sink) const;
  // Whether the entry opens for reading, without reading it: read_entry's Open failure, if any.
  Status check_opens(std::size_t index) const;

 private:
  struct Discard {
    void operator()(::zip* archive) const;
  };
  ZipReader() = default;
  static Result<ZipReader> open_source(struct zip_source* source, zip_error_t* error);
  std::unique_ptr<::zip, Discard> archive_;
  std::vector<ZipEntry> entries_;
};

}  // namespace velmora
