#include "platform/file_read.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Things that are not a regular file of the data folder, each planted at one name. None of them
// may be opened for data, followed, waited for or changed, whatever the access.
class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(outside / "target", "outside");
    fs::create_symlink(outside / "target", dir / "link");
    fs::create_symlink(outside / "absent", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket").string();
    ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
    socket_path.copy(addr.sun_path, socket_path.size());
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override { ::close(socket_fd); }

  TempDir dir, outside;
  int socket_fd = -1;
};

TEST_F(StateFileTest, OnlyRegularFilesAreOpenedAndOthersAreNamed) {
  struct Case {
    fs::path path;
    std::string text;
  };
  const Case cases[] = {
      {dir / "link", (dir / "link").string() + " is a symbolic link; links are not followed."},
      {dir / "dangling", (dir / "dangling").string() + " is a symbolic link; links are not followed."},
      {dir / "pipe", (dir / "pipe").string() + " is a named pipe, not a regular file."},
      {dir / "folder", (dir / "folder").string() + " is a folder, not a file."},
      {dir / "socket", (dir / "socket").string() + " is a socket, not a regular file."},
      {"/dev/null", "/dev/null is a device, not a regular file."},
  };
  for (auto access : {StateFileAccess::read, StateFileAccess::write, StateFileAccess::lock}) {
    for (const auto& c : cases) {
      auto opened = open_state_file(c.path, access);
      ASSERT_FALSE(opened.ok()) << c.path;
      EXPECT_EQ(opened.error().kind, FileReadError::unreadable) << c.path;
      EXPECT_EQ(file_failure_text(c.path, opened.error()), c.text);
    }
  }
  // Nothing was followed or changed.
  EXPECT_EQ(read_file(outside / "target"), "outside");
  EXPECT_FALSE(fs::exists(outside / "absent"));
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));

  // The whole-file reader, the chunk reader and the lock go the same way.
  auto read = read_whole_file(dir / "pipe");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().found, fs::file_type::fifo);
  for (const char* name : {"pipe", "link"}) {
    bool handed = false;
    auto chunks = read_file_chunks(dir / name, 1 << 20, [&](std::string_view) { handed = true; });
    ASSERT_FALSE(chunks.ok()) << name;
    EXPECT_EQ(chunks.error().kind, FileReadError::unreadable);
    EXPECT_FALSE(handed);
  }
  auto lock = platform::lock_file(dir / "pipe");
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().message, (dir / "pipe").string() + " is a named pipe, not a regular file.");
  EXPECT_FALSE(platform::is_locked_by_other(dir / "dangling").ok());
}

// A pipe with a reader on the other end opens without blocking; it is still refused, and the
// reader gets nothing.
TEST_F(StateFileTest, APipeWithAReaderIsRefusedToo) {
  const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_FALSE(platform::write_file(dir / "pipe", "secret", true).ok());
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

TEST_F(StateFileTest, APipeAtTheStagingNameFailsTheReplacementAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "accounts.tmp").c_str(), 0600), 0);
  write_file(dir / "accounts.json", "old");
  auto written = write_file_atomically(dir / "accounts.json", "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message,
            "Accounts could not be saved: " + (dir / "accounts.tmp").string() + " is a named pipe, not a regular file.");
  EXPECT_EQ(read_file(dir / "accounts.json"), "old");
}

TEST(StateFile, NewFilesArePrivateAndWritesEmptyAnOldFile) {
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(platform::write_file(dir / "state.json", "a longer first content", false).ok());
  ASSERT_TRUE(platform::write_file(dir / "state.json", "short", false).ok());
  ASSERT_TRUE(platform::create_directories(dir / "made" / "inside").ok());
  ::umask(old_mask);
  EXPECT_EQ(read_file(dir / "state.json"), "short");
  EXPECT_EQ(fs::status(dir / "state.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir / "made").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir / "made" / "inside").permissions(), fs::perms::owner_all);

  // A leftover staging file that others could read is made private before the new bytes go in.
  ::chmod((dir / "state.json").c_str(), 0644);
  ASSERT_TRUE(platform::write_file(dir / "state.json", "secret", false).ok());
  EXPECT_EQ(fs::status(dir / "state.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// The error-code forms used across the launcher's folders: new folders private, existing ones
// fine and unchanged, a file in a folder's place an error.
TEST(StateFile, PrivateFolderFormsMatchTheStandardOnes) {
  TempDir dir;
  std::error_code ec;
  const mode_t old_mask = ::umask(022);
  EXPECT_TRUE(platform::create_private_directories(dir / "a" / "b" / "c", ec));
  EXPECT_FALSE(ec);
  EXPECT_TRUE(platform::create_private_directory(dir / "a" / "d", ec));
  ::umask(old_mask);
  for (const auto& folder : {dir / "a", dir / "a" / "b", dir / "a" / "b" / "c", dir / "a" / "d"})
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;

  ::chmod((dir / "a").c_str(), 0755);
  EXPECT_FALSE(platform::create_private_directories(dir / "a" / "b", ec));
  EXPECT_FALSE(ec);
  EXPECT_FALSE(platform::create_private_directory(dir / "a", ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs::status(dir / "a").permissions() & fs::perms::all, fs::perms(0755)) << "an existing folder keeps its mode";

  write_file(dir / "file", "x");
  EXPECT_FALSE(platform::create_private_directory(dir / "file", ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
  EXPECT_FALSE(platform::create_private_directories(dir / "file" / "below", ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
}

TEST(StateFile, ASizeLimitIsCheckedBeforeReading) {
  TempDir dir;
  const auto huge = dir / "huge.json";
  write_file(huge, "");
  fs::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: 1 GiB that takes no room
  const auto start = std::chrono::steady_clock::now();
  auto read = read_whole_file(huge, 4 << 20);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, FileReadError::too_large);
  EXPECT_LT(took, std::chrono::seconds(2));  // refused from its size, not read
  auto chunks = read_file_chunks(huge, 4 << 20, [](std::string_view) { ADD_FAILURE() << "a chunk of a file over the limit"; });
  ASSERT_FALSE(chunks.ok());
  EXPECT_EQ(chunks.error().kind, FileReadError::too_large);
}

// A file of several buffers comes back whole and in order; one of exactly the limit is read.
TEST(StateFile, ChunksJoinBackIntoTheFile) {
  TempDir dir;
  std::string bytes(600'001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  write_file(dir / "big.bin", bytes);
  std::string joined;
  std::size_t count = 0;
  auto read = read_file_chunks(dir / "big.bin", bytes.size(), [&](std::string_view chunk) {
    joined += chunk;
    ++count;
  });
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, bytes.size());
  EXPECT_TRUE(joined == bytes);
  EXPECT_GT(count, 1u);
  EXPECT_EQ(read_file_chunks(dir / "big.bin", bytes.size() - 1, [](std::string_view) {}).error().kind,
            FileReadError::too_large);
}

// Files from empty to past the size that takes large pages come back byte for byte, no longer.
TEST(StateFile, WholeFilesOfEverySizeComeBackExactly) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, (std::size_t{4} << 20) - 1, (std::size_t{5} << 20) + 3}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251 + 1);
    write_file(dir / "whole.bin", bytes);
    auto read = read_whole_file(dir / "whole.bin", std::size_t{16} << 20);
    ASSERT_TRUE(read.ok()) << size;
    EXPECT_EQ(read->size(), size);
    EXPECT_TRUE(*read == bytes) << size;
  }
}

}  // namespace
}  // namespace velmora
