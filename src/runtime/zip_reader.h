#pragma once
// Reading the launcher's package archives: the ZIP central directory and the content of one entry
// at a time, streamed through zlib. Stored and deflated entries are read; ZIP64 archives, split
// archives and encrypted entries are refused.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace velmora {

struct ZipEntry {
  std::string name;
  bool folder = false;                     // the name ends with "/" or "\"
  std::optional<std::uint32_t> unixMode;   // st_mode bits, when the archive was made on Unix
  std::uint64_t size = 0;                  // uncompressed
  std::uint64_t compressedSize = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t localOffset = 0;
};

// Receives an entry's content block by block; an error stops the read and is its answer.
using ZipSink = std::function<Status(std::string_view block)>;

class ZipReader {
 public:
  // Opens the file and reads its directory. The system error text when it cannot be opened,
  // "Invalid ZIP archive." or "Unsupported ZIP archive." when the directory does not read.
  static Result<ZipReader> open(const std::filesystem::path& path);

  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Streams the entry's content in blocks of at most 131,072 bytes. "Unable to read ZIP entry.",
  // "Unsupported ZIP entry." or "ZIP entry is corrupt." (the content does not inflate, or its
  // length or CRC-32 differs from the directory), or the sink's error.
  Status read(std::size_t index, const ZipSink& sink) const;

 private:
  ZipReader() = default;
  int fd_ = -1;
  std::vector<ZipEntry> entries_;
};

}  // namespace velmora
