/*
 * Checks the stamps that file reads record before and after, and the rule that decides from them
 * whether a read can be relied on. The first test uses real files and changes one in the middle of
 * a read; the second feeds made-up stamps and start times to read_was_settled, so it needs no
 * waiting.
 */
#include "platform/file_stamp.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_read.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using test::TempDir;
using test::write_file;

constexpr std::int64_t kSecond = 1'000'000'000;

// A read sees the stamps of the file it read, and a write while it reads makes them differ.
TEST(FileStamp, ReadRecordsTheFileBeforeAndAfter) {
  TempDir dir;
  write_file(dir / "a.bin", std::string(700'000, 'a'));
  platform::ReadStamps quiet;
  ASSERT_TRUE(read_file_chunks(dir / "a.bin", 1u << 20, [](std::string_view) {}, &quiet).ok());
  EXPECT_EQ(quiet.before, quiet.after);
  EXPECT_EQ(platform::stamp_at(dir / "a.bin"), quiet.before);
  EXPECT_EQ(quiet.before.size, 700'000u);

  platform::ReadStamps written;
  bool once = false;
  auto read = read_whole_file(dir / "a.bin", 1u << 20, &written);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(written.before, written.after);
  ASSERT_TRUE(read_file_chunks(
                  dir / "a.bin", 1u << 20,
                  [&](std::string_view) {
                    // The temporary stream closes at the end of this statement, so the bytes reach
                    // the file before the read goes on. The size grows from 700,000 to 700,004,
                    // still under the limit of 1,048,576, so the stamps differ even if the clock
                    // has not moved. The flag keeps later chunks from appending again.
                    if (!once) std::ofstream(dir / "a.bin", std::ios::binary | std::ios::app) << "more";
                    once = true;
                  },
                  &written)
                  .ok());
  EXPECT_NE(written.before, written.after);
  EXPECT_FALSE(platform::stamp_at(dir / "missing"));
}

// Only a read that saw no change and began well after the file's last change proves anything.
TEST(FileStamp, SettledOnlyLongAfterTheLastChange) {
  platform::FileStamp stamp{1, 2, 3, 100 * kSecond, 100 * kSecond};
  platform::FileStamp grown = stamp;
  grown.size = 4;
  platform::FileStamp recently_changed = stamp;
  // With a read that begins at 200 s, a change at 199 s is only one second old; either time alone
  // is enough to unsettle it.
  recently_changed.changed_ns = 199 * kSecond;
  platform::FileStamp recently_modified = stamp;
  recently_modified.modified_ns = 199 * kSecond;
  struct Case {
    const char* name;
    platform::ReadStamps stamps;
    std::int64_t began;
    bool settled;
  };
  // A gap of 100 s settles the read, but 102 - 100 = 2 s does not, so the bound is exclusive. In
  // the last row the gap is 50 - 100 = -50 s, which must not wrap round to a large positive
  // number.
  const Case cases[] = {
      {"unchanged and old", {stamp, stamp}, 200 * kSecond, true},
      {"changed during the read", {stamp, grown}, 200 * kSecond, false},
      {"status changed a second before", {recently_changed, recently_changed}, 200 * kSecond, false},
      {"modified a second before", {recently_modified, recently_modified}, 200 * kSecond, false},
      {"changed exactly two seconds before", {stamp, stamp}, 102 * kSecond, false},
      {"times after the clock", {stamp, stamp}, 50 * kSecond, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::read_was_settled(c.stamps, c.began), c.settled);
  }
}

}  // namespace
}  // namespace velmora
