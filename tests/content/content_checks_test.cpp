/*
 * Tests the checks that can stop a launch because of an instance's content. Two tests apply the
 * rules to hand-built entries; the third uses the folder forms, which read the saved index under
 * the content lock. Refusals are compared by exact text, and an empty text means a pass. Required
 * ids match project ids or source ids, but dependsOn matches project ids alone, so the two lookups
 * must stay separate.
 */
#include "content/content_checks.h"

#include <gtest/gtest.h>

#include "content/content_index.h"
#include "core/launch_content.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

Installed entry(std::string id, std::string title, bool enabled, std::string type = "mod",
                std::vector<std::string> depends = {}, std::string source = "") {
  Installed e;
  e.projectId = std::move(id);
  e.title = std::move(title);
  e.enabled = enabled;
  e.projectType = std::move(type);
  e.dependsOn = std::move(depends);
  e.sourceId = std::move(source);
  return e;
}

std::string text(const Status& status) { return status ? "" : status.error().message; }

TEST(ContentChecks, RequiredContentMustBePresentAndEnabled) {
  const std::vector<Installed> entries = {entry("api", "Fabric API", false), entry("core", "Core", true, "mod", {}, "src1"),
                                          entry("gone", "Gone but here", true)};
  // The id gone is both an enabled entry and a removal record, and the record decides: the answer
  // is that it was removed. srcX is the source id of the second record, so a removal is found by
  // either id.
  const std::vector<RemovedDependency> removed = {{"gone", "", "Gone", "v", "1"}, {"x", "srcX", "Other", "v", "1"}};
  EXPECT_EQ(text(check_required_content_present(entries, removed, "gone")),
            "Gone was removed from this instance. Install it again in Mods & more before starting Velmora.");
  EXPECT_EQ(text(check_required_content_present(entries, removed, "srcX")),
            "Other was removed from this instance. Install it again in Mods & more before starting Velmora.");
  EXPECT_EQ(text(check_required_content_present(entries, removed, "api")),
            "Fabric API is disabled. Enable it in Mods & more before starting Velmora.");
  // src1 finds the enabled Core by its source id. An id found in neither list passes too, so a
  // pass doesn't prove that the content is installed.
  EXPECT_EQ(text(check_required_content_present(entries, removed, "src1")), "");
  EXPECT_EQ(text(check_required_content_present(entries, removed, "unknown")), "");
}

TEST(ContentChecks, EnabledModsNeedEnabledDependencies) {
  // Only User mod breaks the rule: its dependency dep is present but disabled. Off mod is disabled
  // and Pack is a modpack, so their missing dependency isn't looked at.
  std::vector<Installed> entries = {entry("off", "Off mod", false, "mod", {"missing"}),
                                    entry("pack", "Pack", true, "modpack", {"missing"}),
                                    entry("dep", "Dep", false, "mod", {}, "alias"),
                                    entry("user", "User mod", true, "mod", {"dep"})};
  EXPECT_EQ(text(check_enabled_mod_dependencies(entries)),
            "User mod has a missing or disabled dependency. Restore it in Mods & more before starting.");
  // A pass now also proves that Off mod and Pack were skipped, since their dependency is still
  // missing.
  entries[2].enabled = true;
  EXPECT_EQ(text(check_enabled_mod_dependencies(entries)), "");
  entries[3].dependsOn = {"alias"};  // a source id does not count
  EXPECT_EQ(text(check_enabled_mod_dependencies(entries)),
            "User mod has a missing or disabled dependency. Restore it in Mods & more before starting.");
}

// The folder forms: the content lock around reading the index, for every caller.
TEST(ContentChecks, FolderChecksReadTheIndexUnderTheContentLockAndReleaseIt) {
  test::TempDir dir;
  const auto folder = dir.path();
  // No index and no ids: both pass, and neither keeps the lock except the launch check's answer.
  EXPECT_EQ(text(check_required_projects(folder, {})), "");
  {
    // A successful launch check hands the content lock to its caller, who keeps it while held
    // lives. Until then a second attempt fails even in this process, and check_required_projects
    // needs the lock even for an empty id list.
    auto held = check_launch_content(folder, {});
    ASSERT_TRUE(held);
    auto second = lock_instance_content(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "Another launcher is changing this instance's content.");
    EXPECT_EQ(text(check_required_projects(folder, {})), "Another launcher is changing this instance's content.");
  }
  EXPECT_TRUE(lock_instance_content(folder));

  Index index;
  index.entries = {entry("api", "Fabric API", false), entry("user", "User mod", true, "mod", {"api"}),
                   entry("core", "Core", true, "mod", {}, "core-slug")};
  for (auto& e : index.entries) {  // what the index file needs of an entry besides the checked fields
    e.versionId = "v1";
    e.versionNumber = "1.0";
    e.filename = e.projectId + ".jar";
    e.sha512 = std::string(128, 'a');
  }
  index.removed_dependencies = {{"gone", "", "Gone", "v", "1"}};
  ASSERT_TRUE(save_content_index(folder, index));
  struct Case {
    std::vector<std::string> ids;
    std::string required;  // check_required_projects
    std::string launch;    // check_launch_content
  };
  const std::string dependency = "User mod has a missing or disabled dependency. Restore it in Mods & more before starting.";
  // User mod needs the disabled api, so the launch check fails in every row, but a failing
  // required id is reported before the dependency. In the third row core passes and api is named,
  // although gone would fail as well.
  const std::vector<Case> cases = {
      {{}, "", dependency},
      {{"core-slug", "unknown"}, "", dependency},
      {{"core", "api", "gone"}, "Fabric API is disabled. Enable it in Mods & more before starting Velmora.",
       "Fabric API is disabled. Enable it in Mods & more before starting Velmora."},
      {{"gone"}, "Gone was removed from this instance. Install it again in Mods & more before starting Velmora.",
       "Gone was removed from this instance. Install it again in Mods & more before starting Velmora."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(check_required_projects(folder, c.ids)), c.required) << c.ids.size();
    auto launch = check_launch_content(folder, c.ids);
    EXPECT_EQ(launch ? "" : launch.error().message, c.launch) << c.ids.size();
    // launch is still in scope, so a free lock here shows that a refused check doesn't keep the
    // lock inside its result.
    EXPECT_TRUE(lock_instance_content(folder)) << "released after every answer";
  }
  index.entries[0].enabled = true;
  ASSERT_TRUE(save_content_index(folder, index));
  EXPECT_TRUE(check_launch_content(folder, {"api", "core-slug"}));

  // An unreadable index fails even without ids; the lock is released.
  test::write_file(folder / "velmora-content.json", "{\"entries\": 5}");
  // This is valid JSON with a number in place of the list; having no ids to check doesn't skip
  // reading the index.
  EXPECT_EQ(text(check_required_projects(folder, {})), "Installed content index is invalid.");
  auto launch = check_launch_content(folder, {});
  EXPECT_EQ(launch ? "" : launch.error().message, "Installed content index is invalid.");
  EXPECT_TRUE(lock_instance_content(folder));
}

}  // namespace
}  // namespace velmora
