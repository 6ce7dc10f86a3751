#pragma once
// Archives made by zip_archive, damaged as broken downloads and hand-edited archives are: a
// recorded size that is not the content's, an entry marked encrypted, content bytes changed.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::test {

// Rewrites the uncompressed size (or, when `compressed`, the compressed size) that the archive's
// directory (and each local header) records for the entry at `index` (in archive order) to `size`.
std::string with_recorded_size(std::string archive, std::size_t index, std::uint32_t size, bool compressed = false);

// Marks the entry at `index` as encrypted in the directory and its local header.
std::string with_encrypted_entry(std::string archive, std::size_t index);

// Flips one bit of the byte at `at` within the stored (or deflated) data of the entry at `index`.
std::string with_changed_content(std::string archive, std::size_t index, std::size_t at);

}  // namespace velmora::test
