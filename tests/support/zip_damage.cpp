/*
 * Damages a finished zip archive by overwriting bytes in place, so its length and offsets stay as
 * they were. Each public function works on its own copy: it finds the entry's header by signature,
 * patches fields at fixed distances from it and returns the copy.
 */
#include "support/zip_damage.h"

#include <cstring>
#include <stdexcept>

namespace velmora::test {
namespace {

constexpr const char* kDirectoryEntry = "PK\x01\x02";
constexpr const char* kLocalHeader = "PK\x03\x04";

// Where the header with this signature for the entry at `index` starts.
std::size_t header_at(const std::string& archive, const char* signature, std::size_t index) {
  // Counts signature matches from zero, so an earlier entry whose contents hold the same four
  // bytes would shift the count.
  std::size_t seen = 0;
  for (std::size_t at = archive.find(signature, 0, 4); at != std::string::npos; at = archive.find(signature, at + 4, 4))
    if (seen++ == index) return at;
  throw std::runtime_error("zip: no entry " + std::to_string(index));
}

std::size_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

std::string with_recorded_size(std::string archive, std::size_t index, std::uint32_t size, bool compressed) {
  std::memcpy(archive.data() + header_at(archive, kDirectoryEntry, index) + (compressed ? 20 : 24), &size, 4);
  std::memcpy(archive.data() + header_at(archive, kLocalHeader, index) + (compressed ? 18 : 22), &size, 4);
  return archive;
}

std::string with_encrypted_entry(std::string archive, std::size_t index) {
  archive[header_at(archive, kDirectoryEntry, index) + 8] |= 1;  // general purpose flag: encrypted
  archive[header_at(archive, kLocalHeader, index) + 6] |= 1;
  return archive;
}

std::string with_changed_content(std::string archive, std::size_t index, std::size_t at) {
  const std::size_t header = header_at(archive, kLocalHeader, index);
  // The data follows 30 fixed bytes, the name and the extra field: a five-letter name without
  // extra field puts byte 0 at header + 35.
  archive[header + 30 + le16(archive, header + 26) + le16(archive, header + 28) + at] ^= 0x20;
  return archive;
}

}  // namespace velmora::test
