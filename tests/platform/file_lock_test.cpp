/*
 * Exercises file locks between two opens in one process, between processes and against Java's
 * FileChannel. The tests start a helper that holds the lock, wait for its ready file, probe the
 * lock from here, then end the helper by closing its input or killing it. Each waits for the
 * helper's exit before expecting the lock to be free, because the lock lasts as long as that
 * process.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/child_wait.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using test::helper_program;
using test::TempDir;
using test::wait_for_file;

// try_lock_file has three outcomes: an error, an empty optional when someone holds the lock, and a
// lock. Only the second counts as busy; an error also fails the test. On a free file this briefly
// takes the lock itself, until r is destroyed.
bool is_busy(const std::filesystem::path& path) {
  auto r = try_lock_file(path);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() && !r->has_value();
}

// True while the kernel lists a request waiting for a lock on this file ("->" in /proc/locks).
bool someone_waits_for(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // The colon and the space bound the number, so inode 12 matches neither 512 nor 123.
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// A helper process holding the lock until its input ends.
ChildProcess start_holder(const TempDir& dir, const std::filesystem::path& lock) {
  ProcessOptions options;
  options.argv = {helper_program("lock_holder"), lock.string(), (dir / "ready").string()};
  options.input_pipe = true;
  options.output_file = dir / "holder.log";
  auto child = start_process(options);
  EXPECT_TRUE(child.ok());
  // The ready file shows that the helper has got as far as holding the lock, so callers may probe
  // at once.
  EXPECT_TRUE(wait_for_file(dir / "ready"));
  return std::move(*child);
}

TEST(FileLock, LocksExcludeEachOtherAndEndWithTheirOwner) {
  TempDir dir;
  const auto path = dir / "accounts.lock";
  EXPECT_FALSE(*is_locked_by_other(path));
  EXPECT_FALSE(std::filesystem::exists(path)) << "the probe must not create the file";

  auto first = try_lock_file(path);
  ASSERT_TRUE(first.ok() && first->has_value());
  // Locks belong to the open file, so a second open in this process is refused too.
  EXPECT_TRUE(is_busy(path));
  EXPECT_TRUE(*is_locked_by_other(path));

  // The moved-from object stays alive in first until the test ends, so it must neither release the
  // lock now nor hold it after moved.unlock().
  FileLock moved = std::move(**first);
  EXPECT_TRUE(is_busy(path));
  moved.unlock();
  EXPECT_FALSE(*is_locked_by_other(path));
  auto again = try_lock_file(path);
  ASSERT_TRUE(again.ok() && again->has_value());
}

TEST(FileLock, OpenFailureIsAnErrorNotBusy) {
  TempDir dir;
  auto r = try_lock_file(dir / "missing-folder" / "x.lock");
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(lock_file(dir / "missing-folder" / "x.lock").ok());
}

TEST(FileLock, HeldByAnotherProcessUntilItExits) {
  TempDir dir;
  const auto path = dir / "instance.lock";
  ChildProcess holder = start_holder(dir, path);
  EXPECT_TRUE(is_busy(path));
  EXPECT_TRUE(*is_locked_by_other(path));

  holder.close_input();
  auto status = holder.wait();
  ASSERT_TRUE(status.ok());
  // The first field is false for an ordinary exit, with the exit code second; a killed process
  // gives true and the signal number.
  EXPECT_EQ(*status, (ExitStatus{false, 0}));
  EXPECT_FALSE(*is_locked_by_other(path));
  EXPECT_FALSE(is_busy(path));
}

TEST(FileLock, FreedWhenTheHolderIsKilled) {
  TempDir dir;
  const auto path = dir / "instance.lock";
  ChildProcess holder = start_holder(dir, path);
  EXPECT_TRUE(is_busy(path));
  // SIGKILL leaves the holder no chance to unlock, so the kernel has to free the lock as the
  // process ends.
  ASSERT_TRUE(holder.kill().ok());
  auto status = holder.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, (ExitStatus{true, SIGKILL}));
  EXPECT_FALSE(is_busy(path));
}

TEST(FileLock, BlockingLockWaitsForTheHolder) {
  TempDir dir;
  const auto path = dir / "accounts.lock";
  ChildProcess holder = start_holder(dir, path);

  std::atomic<bool> got{false};
  // Until the join below, checks use EXPECT: an ASSERT would return early and destroy a joinable
  // std::thread, which terminates the whole test program.
  std::thread waiter([&] {
    auto lock = lock_file(path);
    EXPECT_TRUE(lock.ok());
    got = true;
  });
  // The waiter is seen blocked in the kernel, not merely slow to start.
  EXPECT_TRUE(test::wait_until([&] { return someone_waits_for(path); }));
  // This must come before close_input, after which the waiter may get the lock at any moment.
  EXPECT_FALSE(got.load());
  holder.close_input();
  waiter.join();
  EXPECT_TRUE(got.load());
  (void)holder.wait();
}

// On Linux, FileChannel takes fcntl record locks. flock() locks are separate from those on local
// file systems, so changing our side to flock() would break this test in both directions.
TEST(FileLock, JavaFileChannelLocksAndOursSeeEachOther) {
  TempDir dir;
  const auto path = dir / ".velmora-instance.lock";
  const std::string java = VELMORA_JAVA;
  const std::string classes = VELMORA_TEST_JAVA_DIR;
  {
    // The inner block drops our lock at its end; without it the Java holder below could not get
    // the file.
    auto ours = try_lock_file(path);
    ASSERT_TRUE(ours.ok() && ours->has_value());
    ProcessOptions probe;
    probe.argv = {java, "-cp", classes, "LockProbe", "try", path.string()};
    probe.output_file = dir / "java.log";
    auto child = start_process(probe);
    ASSERT_TRUE(child.ok());
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, (ExitStatus{false, 2})) << test::read_file(dir / "java.log");
  }

  ProcessOptions hold;
  hold.argv = {java, "-cp", classes, "LockProbe", "hold", path.string(), (dir / "ready").string()};
  hold.input_pipe = true;
  hold.output_file = dir / "java.log";
  auto holder = start_process(hold);
  ASSERT_TRUE(holder.ok());
  ASSERT_TRUE(wait_for_file(dir / "ready")) << test::read_file(dir / "java.log");
  EXPECT_TRUE(is_busy(path));
  EXPECT_TRUE(*is_locked_by_other(path));
  holder->close_input();
  auto status = holder->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->success());
  EXPECT_FALSE(is_busy(path));
}

TEST(FileLock, ChildProcessesDoNotInheritTheLock) {
  TempDir dir;
  const auto path = dir / "accounts.lock";
  auto lock = try_lock_file(path);
  ASSERT_TRUE(lock.ok() && lock->has_value());

  ProcessOptions list;
  list.argv = {helper_program("list_fds")};
  list.output_file = dir / "fds.txt";
  auto lister = start_process(list);
  ASSERT_TRUE(lister.ok());
  ASSERT_TRUE(lister->wait()->success());
  const std::string fds = test::read_file(dir / "fds.txt");
  // Finding descriptor 0 proves that the helper listed something, so the missing lock path on the
  // next line means something.
  EXPECT_NE(fds.find("0 "), std::string::npos);
  EXPECT_EQ(fds.find(path.string()), std::string::npos) << fds;

  // A long-running child started while the lock is held does not keep it alive.
  ChildProcess other = start_holder(dir, dir / "other.lock");
  (*lock)->unlock();
  // The other child must still be running here, since its exit would close an inherited descriptor
  // and hide the leak.
  EXPECT_FALSE(*is_locked_by_other(path));
  other.close_input();
  (void)other.wait();
}

}  // namespace
}  // namespace velmora::platform
