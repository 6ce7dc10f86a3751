/*
 * Tests the shared launcher state and the runtime that does blocking work for it. Store lends out
 * a single client operation at a time and changes settings through a draft: a callback edits the
 * draft, a commit step writes it, and only then does it replace the record in memory. A failure in
 * either step must leave both file and memory as they were. The last test covers the answers of
 * AsyncRuntime::run_blocking.
 */
#include "core/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "core/async_runtime.h"
#include "core/settings_file.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

Profile profile(std::string id) { return Profile{std::move(id), "Name", "1.21.1", 4, "native", std::nullopt}; }

class StoreTest : public ::testing::Test {
 protected:
  Settings two_instances() {
    Settings s = default_settings();
    s.profiles = {profile("alpha"), profile("beta")};
    s.activeProfile = "alpha";
    return s;
  }
  // The order of these members matters: file is built from dir and store from file, and
  // destruction runs backwards, so the store is gone before the directory.
  test::TempDir dir;
  fs::path file = dir / "launcher-settings.json";
  Store store{file, two_instances()};
};

TEST_F(StoreTest, OneClientOperationAtATimeGivenBackOnEveryWayOut) {
  {
    // The inner block limits the life of the claim: moved still holds it when first is reset, and
    // gives it back at the closing brace.
    auto first = store.claim_client_operation();
    ASSERT_TRUE(first);
    EXPECT_FALSE(store.claim_client_operation());
    auto moved = std::move(*first);
    first.reset();  // the moved-from claim gives nothing back
    EXPECT_TRUE(store.client_operation.load());
  }
  EXPECT_FALSE(store.client_operation.load());
  EXPECT_TRUE(store.claim_client_operation());  // the temporary gave it back at once
  EXPECT_FALSE(store.client_operation.load());
}

TEST_F(StoreTest, FindProfileCopiesTheInstanceOrAnswersNone) {
  // Two layers are checked: the outer result says whether the settings could be read, the inner
  // one whether the id exists. Ids are case-sensitive, so "Beta" finds nothing.
  auto found = store.find_profile("beta");
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->id, "beta");
  auto missing = store.find_profile("Beta");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // A change that ends by an exception leaves the settings busy for every later reader.
  EXPECT_THROW((void)store.update_settings([](Settings&) -> Status { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // Has to stay at the end, because the store cannot be read any more after the exception.
  EXPECT_EQ(store.find_profile("beta").error().message, kSettingsBusy);
}

TEST_F(StoreTest, UpdateSettingsWritesTheFileThenSwapsAndChangesNothingOnFailure) {
  auto rename = [](Settings& draft) -> Status {
    find_profile(draft.profiles, "beta")->name = "Renamed";
    return {};
  };
  ASSERT_TRUE(store.update_settings(rename));
  EXPECT_EQ((*store.find_profile("beta"))->name, "Renamed");
  auto on_disk = load_settings_file(file);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(find_profile(on_disk->profiles, "beta")->name, "Renamed");

  // The draft is emptied before the refusal, so a change made directly to the live record would
  // show in the counts below.
  auto refused = store.update_settings([](Settings& draft) -> Status {
    draft.profiles.clear();
    return error_from_message("No.");
  });
  EXPECT_EQ(refused.error().message, "No.");
  // The second callback takes the place of the file write, which lets a valid draft fail at the
  // commit step.
  auto failed_commit = store.update_settings(
      [](Settings& draft) -> Status {
        draft.profiles.pop_back();
        return {};
      },
      [](const Settings&) -> Status { return error_from_message("Disk full."); });
  EXPECT_EQ(failed_commit.error().message, "Disk full.");
  EXPECT_EQ(store.settings_copy()->profiles.size(), 2u);
  EXPECT_EQ(load_settings_file(file)->profiles.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "launcher-settings.tmp"));
}

TEST(RunBlocking, AnswersTheValueOrNothing) {
  AsyncRuntime runtime;
  EXPECT_EQ(runtime.run_blocking([] { return 42; }), 42);
  // An exception and a runtime that is already shut down give the same empty answer; the caller
  // cannot tell them apart.
  EXPECT_EQ(runtime.run_blocking([]() -> int { throw std::runtime_error("boom"); }), std::nullopt);
  runtime.shutdown();
  EXPECT_EQ(runtime.run_blocking([] { return 1; }), std::nullopt);
}

}  // namespace
}  // namespace velmora
