// Instance lookup, instance folders inside the data folder, and the instance lock.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "game_fixture.h"
#include "core/instance_folders.h"
#include "core/running_instances.h"

namespace velmora {
namespace {

using InstanceFoldersTest = test::GameFixture;

TEST_F(InstanceFoldersTest, FindsProfilesByExactId) {
  EXPECT_EQ(find_instance_profile(*store, "beta").value().name, "Instance beta");
  // Ids are compared exactly, so another letter case is another instance.
  EXPECT_EQ(find_instance_profile(*store, "Beta").error().message, "Instance not found.");
  store->settings.poison();
  EXPECT_EQ(find_instance_profile(*store, "beta").error().message, "Settings are busy.");
}

TEST_F(InstanceFoldersTest, OpensTheCanonicalFolderAndRefusesOneThatLeaves) {
  // The fixture creates no instance folders, so the first call has to make this one; the second
  // finds it and answers with the same canonical path.
  auto folder = open_instance_folder(*store, "alpha");
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_EQ(*folder, std::filesystem::canonical(instance("alpha")));
  EXPECT_EQ(open_instance_folder(*store, "alpha").value(), *folder);
  EXPECT_EQ(open_instance_folder(*store, "gamma").error().message, "Instance not found.");

  std::filesystem::create_directories(dir / "elsewhere");
  // The link's target exists but lies beside the data folder. The check must therefore look at the
  // resolved path, since the path as written is inside.
  std::filesystem::create_directory_symlink(dir / "elsewhere", instance("beta"));
  EXPECT_EQ(open_instance_folder(*store, "beta").error().message, "Instance folder leaves the launcher directory.");
}

TEST_F(InstanceFoldersTest, LockIsExclusivePerOpenAndTheProbeNeverCreatesIt) {
  std::filesystem::create_directories(instance("alpha"));
  // Asking about a lock must leave no file behind, which the next line checks.
  EXPECT_FALSE(instance_lock_held(instance("alpha")));
  EXPECT_FALSE(std::filesystem::exists(instance("alpha") / ".velmora-instance.lock"));

  auto first = acquire_instance_lock(instance("alpha"));
  ASSERT_TRUE(first.ok());
  // The second attempt comes from the same process and still fails: the lock belongs to one open
  // file, not to the process. The held state must look the same from here and from the probe
  // process.
  EXPECT_EQ(acquire_instance_lock(instance("alpha")).error().message, kInstanceLockBusy);
  EXPECT_TRUE(instance_lock_held(instance("alpha")));
  EXPECT_TRUE(held_seen_from_other_process("alpha"));
  first->unlock();
  EXPECT_FALSE(held_seen_from_other_process("alpha"));
  // A missing folder is not created and gives another message than a busy lock, so callers can
  // tell the two apart.
  EXPECT_EQ(acquire_instance_lock(dir / "missing-folder").error().message, "Unable to lock instance content.");
}

TEST_F(InstanceFoldersTest, APipeOrLinkAtTheLockNameIsRefusedWithoutWaiting) {
  std::filesystem::create_directories(instance("pipe"));
  // Opening a pipe normally blocks until its other end is opened, so a plain open would hang this
  // test.
  ASSERT_EQ(::mkfifo((instance("pipe") / ".velmora-instance.lock").c_str(), 0600), 0);
  EXPECT_EQ(acquire_instance_lock(instance("pipe")).error().message, "Unable to lock instance content.");
  std::filesystem::create_directories(instance("link"));
  // The link points at a file that does not exist. An open that followed it could create that file
  // outside the instance, which the last check rules out.
  std::filesystem::create_symlink(dir / "elsewhere.lock", instance("link") / ".velmora-instance.lock");
  EXPECT_EQ(acquire_instance_lock(instance("link")).error().message, "Unable to lock instance content.");
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.lock"));
}

TEST_F(InstanceFoldersTest, RunningListSkipsLinkedFolders) {
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_directories(instance("b"));
  // The target of the link "A" is really locked, so "A" would be listed if links were followed.
  // "b" has no profile in the settings and is still found, because this list comes from the
  // folders and their locks.
  auto lock = acquire_instance_lock(dir / "elsewhere");
  auto own = acquire_instance_lock(instance("b"));
  ASSERT_TRUE(lock.ok() && own.ok());
  std::filesystem::create_directory_symlink(dir / "elsewhere", instance("A"));
  EXPECT_EQ(running_instance_ids(*store).value(), std::vector<std::string>{"b"});
  // A poisoned client list makes the whole query fail; it does not fall back to the locks alone.
  store->running_clients.poison();
  EXPECT_EQ(running_instance_ids(*store).error().message, "Instance is busy.");
}

}  // namespace
}  // namespace velmora
