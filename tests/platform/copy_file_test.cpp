/*
 * Checks platform::copy_file against real files, links and pipes in a temporary folder. One source
 * is copied to a free name and over an existing file, then to names held by links and a pipe, and
 * last a pipe is the source. Refusals must leave the surroundings as they were.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(CopyFile, CopiesBytesAndModeAndRefusesWhatIsNotARegularFile) {
  test::TempDir dir;
  std::string body(200'000, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values, zero included, before it
  // repeats, so text handling or shifted data would show.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  test::write_file(dir / "java", body);
  ASSERT_EQ(::chmod((dir / "java").c_str(), 0755), 0);
  test::write_file(dir / "left-over.part", "an older, longer staging file");
  ::chmod((dir / "left-over.part").c_str(), 0644);

  ASSERT_TRUE(platform::copy_file(dir / "java", dir / "fresh.part"));
  ASSERT_TRUE(platform::copy_file(dir / "java", dir / "left-over.part"));
  for (const char* name : {"fresh.part", "left-over.part"}) {
    EXPECT_EQ(test::read_file(dir / name), body) << name;
    EXPECT_EQ(fs::status(dir / name).permissions(), static_cast<fs::perms>(0755)) << name;
  }

  // Links and pipes at the copy's place are refused at once; nothing is written through a link.
  test::write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "linked.part");
  fs::create_symlink(dir / "absent", dir / "dangling.part");
  ASSERT_EQ(::mkfifo((dir / "piped.part").c_str(), 0600), 0);
  for (const char* name : {"linked.part", "dangling.part", "piped.part"}) {
    const Status copied = platform::copy_file(dir / "java", dir / name);
    ASSERT_FALSE(copied) << name;
    EXPECT_NE(copied.error().message.find((dir / name).string()), std::string::npos) << copied.error().message;
  }
  EXPECT_EQ(test::read_file(dir / "victim"), "keep");
  // symlink_status does not follow links, so this looks at the name itself: creating the copy
  // through dangling.part would have made it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "absent")));

  // A pipe as the source is not read (and not waited on) either.
  ASSERT_EQ(::mkfifo((dir / "source-pipe").c_str(), 0600), 0);
  EXPECT_FALSE(platform::copy_file(dir / "source-pipe", dir / "from-pipe.part"));
  // Refusing the source must not leave an empty destination behind.
  EXPECT_FALSE(fs::exists(dir / "from-pipe.part"));
}

}  // namespace
}  // namespace velmora
