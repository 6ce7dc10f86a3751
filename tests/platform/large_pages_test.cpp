// Large buffers: reserved without being written, and faulted in ahead of a writer without any of
// its bytes changing, even while that writer is filling them.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/large_pages.h"

namespace velmora {
namespace {

char pattern(std::size_t i) { return static_cast<char>((i * 2654435761u) >> 11); }

TEST(LargePages, FaultingInAheadOfAWriterChangesNoByte) {
  constexpr std::size_t kSize = (std::size_t{9} << 20) + 123;  // past whole 2 MiB steps
  std::string buffer;
  grow_unwritten(buffer, kSize);
  ASSERT_EQ(buffer.size(), kSize);
  char* bytes = buffer.data();
  // The first bytes are written before, the rest while the pages are faulted in.
  for (std::size_t i = 0; i < 4096 + 7; ++i) bytes[i] = pattern(i);
  std::thread populating([bytes] { populate_for_writing(bytes + 5, kSize - 5); });
  for (std::size_t i = 4096 + 7; i < kSize; ++i) bytes[i] = pattern(i);
  populating.join();
  populate_for_writing(bytes, kSize);  // again, over pages already in
  populate_for_writing(bytes + 1, 0);
  for (std::size_t i = 0; i < kSize; ++i) {
    ASSERT_EQ(bytes[i], pattern(i)) << "byte " << i;
  }
}

}  // namespace
}  // namespace velmora
