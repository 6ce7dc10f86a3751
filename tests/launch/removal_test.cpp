// remove_instance: the refusals, the folder checks and the settings file kept or put back.

#include "instances/instance_removal.h"

#include <gtest/gtest.h>

#include "core/instance_folders.h"
#include "launch_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Works on the fixture's two profiles, of which alpha is active and beta can be removed.
class RemovalTest : public test::LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    // Gives beta a nested file and a file at the top, so that a deletion can fail on one entry
    // while another is removable.
    write_file(folder("beta") / "saves/world/level.dat", "world");
    write_file(folder("beta") / "launcher.log", "log");
  }
  fs::path folder(const std::string& id) const { return data() / "instances" / id; }
  // Turns success into the text "(removed)", so a test can compare one string for either outcome.
  // The deleting function can be replaced to simulate a failure.
  std::string error_of(std::string_view id, const DeleteEntry& remove = delete_entry) {
    auto removed = remove_instance_entry(*store, id, remove);
    return removed.ok() ? "(removed)" : removed.error().message;
  }
};

TEST_F(RemovalTest, RemovesTheFolderAndTheProfileThroughTheCommand) {
  auto answer = invoke("remove_instance", {{"instanceId", "beta"}}).get();
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ((*answer)["profiles"].size(), 1u);
  EXPECT_FALSE(fs::exists(folder("beta")));
  // Searches for the id with its quotes, so a longer word containing it would not match.
  EXPECT_EQ(read_file(settings_path()).find("\"beta\""), std::string::npos);
  EXPECT_EQ((**store->settings.lock()).profiles.size(), 1u);
  // The flag that keeps out other client operations must be released after a success.
  EXPECT_FALSE(store->client_operation.load());
}

TEST_F(RemovalTest, RefusesWithoutChangingAnything) {
  const std::string before = read_file(settings_path());
  EXPECT_EQ(error_of("alpha"), "Select another instance before removing this one.");
  EXPECT_EQ(error_of("nobody"), "Instance not found.");
  // An id is looked up among the profiles first, so ".." is unknown and does not serve as a path.
  EXPECT_EQ(error_of(".."), "Instance not found.");
  {
    auto game = acquire_instance_lock(folder("beta"));  // a game of beta holds its lock
    ASSERT_TRUE(game.ok());
    EXPECT_EQ(error_of("beta"), "Close this client before removing its instance.");
  }
  fs::create_directories(dir / "outside");
  write_file(dir / "outside/keep.txt", "keep");
  // The link lies deep inside the folder. That level.dat survives shows that the whole tree is
  // searched for links before anything is deleted.
  fs::create_directory_symlink(dir / "outside", folder("beta") / "saves/world/link");
  EXPECT_EQ(error_of("beta"),
            "This instance contains a linked folder or file. Remove the link before deleting the instance.");
  EXPECT_TRUE(fs::exists(dir / "outside/keep.txt"));
  EXPECT_TRUE(fs::exists(folder("beta") / "saves/world/level.dat"));
  store->client_operation.store(true);
  EXPECT_EQ(error_of("beta"), "Wait for the current client operation to finish.");
  // A refused removal must leave the flag set, because it belongs to the operation already
  // running.
  EXPECT_TRUE(store->client_operation.load());
  store->client_operation.store(false);
  EXPECT_EQ(read_file(settings_path()), before);

  Settings one = default_settings();
  (**store->settings.lock()) = one;
  EXPECT_EQ(error_of("default"), "Keep at least one instance.");
}

TEST_F(RemovalTest, FailedDeletionPutsTheSettingsFileBackByteForByte) {
  const std::string before = read_file(settings_path());
  // Fails for the saves folder alone and passes other entries on to the real function, so this is
  // a partial deletion.
  auto failing = [](const fs::path& entry) -> Status {
    if (entry.filename() == "saves") return error_from_message("Device or resource busy (os error 16)");
    return delete_entry(entry);
  };
  const auto answer = error_of("beta", failing);
  EXPECT_EQ(answer, "Some instance files could not be deleted: Device or resource busy (os error 16). Close programs "
                    "using this folder and retry. Remaining files: " + fs::canonical(folder("beta")).string());
  // The settings are saved without beta during the removal, so after the failure the old file must
  // return exactly and beta must still be in memory.
  EXPECT_EQ(read_file(settings_path()), before);
  EXPECT_EQ((**store->settings.lock()).profiles.size(), 2u);
  EXPECT_TRUE(fs::exists(folder("beta") / "saves/world/level.dat"));
}

TEST_F(RemovalTest, InstanceWithoutFolderOnlySavesTheSettings) {
  // A missing folder counts as already deleted, and the profile is still removed from the
  // settings.
  fs::remove_all(data() / "instances");
  EXPECT_EQ(error_of("beta"), "(removed)");
  EXPECT_EQ(read_file(settings_path()).find("\"beta\""), std::string::npos);
}

TEST(VerifiedInstanceFolder, RefusesUnsafeIdsAndLinkedFolders) {
  test::TempDir dir;
  const auto settings = dir / "data" / "launcher-settings.json";
  fs::create_directories(dir / "data");
  for (const char* id : {"..", "a\\b", "a_b", ""})
    EXPECT_EQ(verified_instance_folder(settings, id).error().message, "Invalid instance ID.") << id;
  // An absent folder is a success without a value, which callers must tell apart from an error.
  EXPECT_FALSE(verified_instance_folder(settings, "a").value().has_value());
  fs::create_directories(dir / "elsewhere/a");
  // The linked folder contains a real folder "a", so the refusal is due to the link above it. The
  // last case then links the instance folder itself.
  fs::create_directory_symlink(dir / "elsewhere", dir / "data" / "instances");
  EXPECT_EQ(verified_instance_folder(settings, "a").error().message, "The instances folder must not be a link.");
  fs::remove(dir / "data" / "instances");
  fs::create_directories(dir / "data" / "instances");
  fs::create_directory_symlink(dir / "elsewhere/a", dir / "data" / "instances" / "a");
  EXPECT_EQ(verified_instance_folder(settings, "a").error().message, "Instance folder must be a real directory.");
}

}  // namespace
}  // namespace velmora
