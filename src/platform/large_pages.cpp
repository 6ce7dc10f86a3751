#include "platform/large_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace velmora {

void reserve_large(std::string& buffer, std::size_t size) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const bool fresh = buffer.capacity() < size;
  buffer.reserve(size);
  if (!fresh || size < 2 * kLargePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kLargePage - 1);
  // Only advice: where large pages are off or short, the buffer simply keeps small ones.
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void populate_for_writing(char* begin, std::size_t size) {
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kStep = std::size_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(begin) + size;
  // In steps, so that a writer close behind finds the first pages ready without waiting for all.
  for (std::uintptr_t at = first; at < end; at += kStep) {
    const std::uintptr_t stop = std::min<std::uintptr_t>(at + kStep, end);
    if (madvise(reinterpret_cast<void*>(at), stop - at, MADV_POPULATE_WRITE) != 0) return;
  }
}

void grow_unwritten(std::string& buffer, std::size_t size) {
  reserve_large(buffer, size);
  buffer.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

}  // namespace velmora
