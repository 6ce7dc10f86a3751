/*
 * Checks that replacing a file either installs the whole new content or leaves the old content in
 * place. The new bytes go to a sibling named by staging_path_for, which is then renamed over the
 * target, so the tests look at both names and at the exact error text. Tests that touch the disk
 * each work in their own TempDir, which lets them compare complete folder listings. The last test
 * runs the writer as a separate process, because it has to be killed partway through.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "platform/child_wait.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Sorted because directory_iterator gives entries in no fixed order, and callers compare the
// result with a literal list.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, StagingNameReplacesTheLastExtension) {
  // Only the last extension goes, so archive.tar.gz keeps its ".tar". A leading dot starts a name,
  // not an extension, so .hidden gains a suffix, while the bare dot of "x." counts as an empty
  // extension and is replaced.
  const std::pair<const char*, const char*> cases[] = {
      {"/d/accounts.json", "/d/accounts.tmp"}, {"/d/accounts.vault", "/d/accounts.tmp"},
      {"/d/library.json", "/d/library.tmp"},   {"/d/archive.tar.gz", "/d/archive.tar.tmp"},
      {"/d/notes", "/d/notes.tmp"},            {"/d/.hidden", "/d/.hidden.tmp"},
      {"/d/x.", "/d/x.tmp"},                   {"rel.json", "rel.tmp"},
  };
  for (const auto& [target, staging] : cases) EXPECT_EQ(staging_path_for(target), staging) << target;
}

TEST(AtomicFile, CreatesTheFolderAndLeavesOnlyTheTarget) {
  TempDir dir;
  const auto target = dir / "data" / "nested" / "accounts.json";
  ASSERT_TRUE(write_file_atomically(target, "{\"accounts\":[]}").ok());
  EXPECT_EQ(read_file(target), "{\"accounts\":[]}");
  // Listing the folder catches a leftover under any name, not just the expected staging one.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"accounts.json"});

  ASSERT_TRUE(write_file_atomically(target, "second").ok());
  EXPECT_EQ(read_file(target), "second");
  // Empty content is a valid write: the target must shrink to zero bytes, not keep "second".
  ASSERT_TRUE(write_file_atomically(target, "").ok());
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"accounts.json"});
}

TEST(AtomicFile, LeftoverStagingFileIsTruncatedAndReused) {
  TempDir dir;
  // Longer than the new content on purpose: without truncation the target would hold "new"
  // followed by 4093 old bytes.
  write_file(dir / "accounts.tmp", std::string(4096, 'x'));
  ASSERT_TRUE(write_file_atomically(dir / "accounts.vault", "new").ok());
  EXPECT_EQ(read_file(dir / "accounts.vault"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts.tmp"));
}

TEST(AtomicFile, FailuresKeepTheTargetAndSayWhy) {
  TempDir dir;
  // Neither an empty path nor the root has a file name to write to.
  EXPECT_EQ(write_file_atomically("", "x").error().message, "Invalid account storage.");
  EXPECT_EQ(write_file_atomically("/", "x").error().message, "Invalid account storage.");

  // The parent path names a plain file.
  write_file(dir / "plain", "file");
  auto st = write_file_atomically(dir / "plain" / "sub" / "accounts.json", "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "Account folder could not be created: " + (dir / "plain" / "sub").string() +
                                    " cannot be created: Not a directory (os error 20).");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain"});

  // A target that rename cannot replace: a folder that is not empty.
  write_file(dir / "accounts.json" / "keep.txt", "old");
  // Here the staging file is written in full and only the rename fails, which is why accounts.tmp
  // holds "new" afterwards.
  st = write_file_atomically(dir / "accounts.json", "new");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "Accounts could not be saved: Cannot rename to " + (dir / "accounts.json").string() +
                                    ": Is a directory (os error 21).");
  EXPECT_EQ(read_file(dir / "accounts.json" / "keep.txt"), "old");
  EXPECT_EQ(read_file(dir / "accounts.tmp"), "new") << "the staging file stays behind";
}

// A link planted at the staging name would send the new content to the link's target and then
// turn the target itself into that link; it is refused instead.
TEST(AtomicFile, LinkAtTheStagingNameIsNotFollowed) {
  TempDir dir;
  write_file(dir / "outside" / "victim.txt", "keep me");
  write_file(dir / "data" / "accounts.json", "old");
  // The link must be called accounts.tmp, the staging name of accounts.json, or the write would
  // never meet it.
  std::filesystem::create_symlink(dir / "outside" / "victim.txt", dir / "data" / "accounts.tmp");

  auto st = write_file_atomically(dir / "data" / "accounts.json", "secret");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "Accounts could not be saved: " + (dir / "data" / "accounts.tmp").string() +
                                    " is a symbolic link; links are not followed.");
  EXPECT_EQ(read_file(dir / "outside" / "victim.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "data" / "accounts.json"));
  EXPECT_EQ(read_file(dir / "data" / "accounts.json"), "old");
}

// A writer killed at random moments never leaves a mixed or partial file behind. Each round starts a
// new writer, which a busy machine or the sanitizers make slow: the rounds stop after 30 seconds
// once at least 10 writers were killed and a finished replacement was seen, and never go past 40.
TEST(AtomicFile, KilledWriterLeavesOneWholeVersion) {
  TempDir dir;
  const auto target = dir / "state.json";
  // Each version is one repeated letter, 1,048,576 times, so a cut or mixed file equals neither
  // string.
  const std::string a(1 << 20, 'A');
  const std::string b(1 << 20, 'B');
  write_file(target, a);

  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> delay_ms(0, 40);
  int saw_b = 0;
  const auto started = std::chrono::steady_clock::now();
  // Time alone does not end the loop: after 35 seconds and 12 runs with saw_b still 0, it goes on.
  auto enough = [&](int run) {
    return run >= 40 || (run >= 10 && saw_b > 0 && std::chrono::steady_clock::now() - started > std::chrono::seconds(30));
  };
  for (int run = 0; !enough(run); ++run) {
    platform::ProcessOptions options;
    // A fresh marker name per round; a reused one would already exist, and the wait below would
    // return before the new writer had started.
    const auto running = dir / ("running-" + std::to_string(run));
    options.argv = {test::helper_program("atomic_writer"), target.string(), running.string()};
    options.output_file = dir / "writer.log";
    auto writer = platform::start_process(options);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(test::wait_for_file(running));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    ASSERT_TRUE(writer->kill().ok());
    // Waiting for the exit before reading ensures this writer can no longer change the target, and
    // that rounds do not overlap.
    auto status = writer->wait();
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(status->signaled) << "the writer stopped by itself: " << read_file(dir / "writer.log");

    const std::string content = read_file(target);
    ASSERT_TRUE(content == a || content == b) << "run " << run << ": " << content.size() << " bytes, mixed content";
    // Adds one when the round ended on b. The target is not reset between rounds, so this counts
    // what was found, not replacements made.
    saw_b += content == b;
  }
  // Without this check the test would pass even if no writer ever got as far as replacing the
  // file.
  EXPECT_GT(saw_b, 0) << "the writer never finished a replacement";
}

}  // namespace
}  // namespace velmora
