// The game log page: the running instances and reading launcher.log in 128 KiB pieces.

#include <gtest/gtest.h>

#include "game_fixture.h"
#include "instances/game_log.h"
#include "platform/file_lock.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using test::write_file;

using GameLogTest = test::GameFixture;

// Fills the text with a repeating run of 23 characters from the seed on, 'a' to 'w' by default. As
// 23 does not divide the piece size, a read that starts one piece too early or too late gives
// different text and fails the comparison.
std::string pattern(std::size_t size, char seed = 'a') {
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

TEST_F(GameLogTest, OffsetTable) {
  const auto log = instance("alpha") / "launcher.log";
  const std::string small = pattern(10 * 1024);
  write_file(log, small);
  auto chunk = read_game_log(*store, "alpha", 0);
  ASSERT_TRUE(chunk.ok()) << chunk.error().message;
  EXPECT_EQ(chunk->text, small);
  EXPECT_EQ(chunk->offset, 10240u);
  EXPECT_FALSE(chunk->reset);

  chunk = read_game_log(*store, "alpha", 10240);  // at the size
  EXPECT_EQ(chunk->text, "");
  EXPECT_EQ(chunk->offset, 10240u);
  EXPECT_FALSE(chunk->reset);

  // Offset 0 on a file larger than one piece skips to its tail: of 1048576 bytes only those from
  // 917504 on are returned, while the offset is still the full size, so following goes on from the
  // end.
  const std::string big = pattern(1024 * 1024, 'A');
  write_file(log, big);
  chunk = read_game_log(*store, "alpha", 0);
  EXPECT_EQ(chunk->text, big.substr(big.size() - kGameLogChunk));
  EXPECT_EQ(chunk->offset, big.size());
  EXPECT_FALSE(chunk->reset);

  // Offset 1048576 now lies beyond a file of 10240 bytes. The read starts over from the beginning
  // and sets reset, which tells the follower to drop the text it already shows.
  write_file(log, small);  // a new start: the follower's offset lies past the end
  chunk = read_game_log(*store, "alpha", big.size());
  EXPECT_EQ(chunk->text, small);
  EXPECT_EQ(chunk->offset, small.size());
  EXPECT_TRUE(chunk->reset);

  const std::string grown = small + pattern(300 * 1024, 'b');  // 300 KiB appended
  write_file(log, grown);
  // A non-zero offset inside the file reads forward instead of skipping to the tail. The offsets
  // go 10240, 141312, 272384, 317440; the last piece is shorter, and a read that returns the
  // offset it was given ends the loop.
  std::uint64_t offset = small.size();
  std::string followed;
  chunk = read_game_log(*store, "alpha", offset);
  EXPECT_EQ(chunk->offset, offset + kGameLogChunk);
  while (chunk->offset != offset) {
    followed += chunk->text;
    offset = chunk->offset;
    chunk = read_game_log(*store, "alpha", offset);
    EXPECT_FALSE(chunk->reset);
  }
  EXPECT_EQ(followed, grown.substr(small.size()));
}

TEST_F(GameLogTest, CutCharactersAreReplacedNotFailed) {
  // Bytes 1 to 131072 are read, and the last of them is 0xC3, the first half of a two-byte
  // character. It becomes U+FFFD in the text, but the offset counts file bytes, so it is 131073
  // although the text is longer than one piece.
  std::string text = pattern(kGameLogChunk) + "\xC3\xA9" + "end";
  write_file(instance("alpha") / "launcher.log", text);
  auto chunk = read_game_log(*store, "alpha", 1);
  ASSERT_TRUE(chunk.ok());
  EXPECT_TRUE(chunk->text.ends_with("\xEF\xBF\xBD"));
  EXPECT_EQ(chunk->offset, 1 + kGameLogChunk);
}

TEST_F(GameLogTest, RefusalsAndEmptyAnswers) {
  // Three different refusals: an id of a form that is not allowed, a well-formed id without a
  // profile, and a known profile whose folder does not exist yet.
  EXPECT_EQ(read_game_log(*store, "al_pha", 0).error().message, "Invalid instance");
  EXPECT_EQ(read_game_log(*store, "gamma", 0).error().message, "Unknown instance");
  EXPECT_EQ(read_game_log(*store, "alpha", 0).error().message, "No instance logs yet");

  // A folder without launcher.log counts as an empty log, not as an error, so offset 5 is already
  // past its end and asks for a reset.
  std::filesystem::create_directories(instance("alpha"));
  auto chunk = read_game_log(*store, "alpha", 0);
  ASSERT_TRUE(chunk.ok());
  EXPECT_EQ(chunk->text, "");
  EXPECT_EQ(chunk->offset, 0u);
  EXPECT_FALSE(chunk->reset);
  EXPECT_TRUE(read_game_log(*store, "alpha", 5)->reset);

  write_file(dir / "outside.log", "private");
  std::filesystem::create_symlink(dir / "outside.log", instance("alpha") / "launcher.log");
  EXPECT_EQ(read_game_log(*store, "alpha", 0).error().message, "Log outside instance");

  store->settings.poison();
  EXPECT_EQ(read_game_log(*store, "alpha", 0).error().message, "Settings busy");
}

TEST_F(GameLogTest, ListsRunningInstancesInProfileOrder) {
  EXPECT_TRUE(game_log_instances(*store).value().empty());
  // The folders are made and locked with beta first, yet the answer must follow the settings,
  // alpha then beta. "orphan" is locked too but has no profile, so it is left out.
  for (std::string id : {"beta", "alpha", "orphan"}) std::filesystem::create_directories(instance(id));
  // Keeps the locks held until the test ends; a lock that died with its loop pass would make its
  // instance look stopped.
  std::vector<platform::FileLock> locks;
  for (std::string id : {"beta", "alpha", "orphan"}) {
    // Held through another open file, exactly as a game of another launcher process holds it.
    auto lock = platform::try_lock_file(instance(id) / ".velmora-instance.lock");
    ASSERT_TRUE(lock.ok() && *lock);
    locks.push_back(std::move(**lock));
  }
  auto entries = game_log_instances(*store);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(json::to_compact(instance_log_entry_to_json((*entries)[0])),
            R"({"id":"alpha","name":"Instance alpha","running":true})");
  EXPECT_EQ((*entries)[1].id, "beta");
}

}  // namespace
}  // namespace velmora
