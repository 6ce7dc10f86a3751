#include <gtest/gtest.h>

#include "content/commands.h"
#include "content/content_index.h"
#include "content_fixture.h"

namespace velmora::test {
namespace {

class ContentRollback : public ContentFixture {
 protected:
  Installed entry(const std::string& id, const std::string& file, bool is_protected, std::vector<std::string> depends = {}) {
    Installed e;
    e.projectId = id;
    e.title = "Title " + id;
    e.versionId = id + "-v";
    e.versionNumber = "1.0";
    e.filename = file;
    e.enabled = true;
    e.dependency = is_protected;
    e.sha512 = sha512(jar(id));
    e.projectType = "mod";
    e.sourceId = is_protected ? "velmora" : "";
    e.isProtected = is_protected;
    e.dependsOn = std::move(depends);
    write_file(instance("fab") / "mods" / file, jar(id));
    return e;
  }
  std::string remove(const std::string& id) {
    return text(run(&modrinth_remove_command, "modrinth_remove", {{"instanceId", "fab"}, {"projectId", id}}));
  }
};

// A protected entry goes even while another entry needs it, and leaves a record so that it is not
// brought back silently.
TEST_F(ContentRollback, AProtectedEntryLeavesARemovedRecord) {
  Index index;
  index.entries = {entry("PPPP", "protected.jar", true), entry("AAAA", "alpha.jar", false, {"PPPP"})};
  ASSERT_TRUE(save_content_index(instance("fab"), index).ok());

  const std::string answer = remove("PPPP");
  EXPECT_EQ(answer.find(R"("projectId":"PPPP")"), std::string::npos) << answer;
  EXPECT_FALSE(std::filesystem::exists(instance("fab") / "mods" / "protected.jar"));
  EXPECT_EQ(read_file(instance("fab") / "mods" / "alpha.jar"), jar("AAAA"));
  auto after = load_content_index(instance("fab"));
  ASSERT_TRUE(after.ok());
  ASSERT_EQ(after->entries.size(), 1u);
  EXPECT_EQ(after->removed_dependencies,
            (std::vector<RemovedDependency>{{"PPPP", "velmora", "Title PPPP", "PPPP-v", "1.0"}}));
  EXPECT_EQ(remove("PPPP"), "Pack not installed.");

  // Removed again after a reinstall, the record is not doubled.
  index = *after;
  index.entries.push_back(entry("PPPP", "protected.jar", true));
  ASSERT_TRUE(save_content_index(instance("fab"), index).ok());
  EXPECT_NE(remove("PPPP").front(), 'A');
  after = load_content_index(instance("fab"));
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->removed_dependencies.size(), 1u);
  for (const auto& item : std::filesystem::directory_iterator(instance("fab")))
    EXPECT_FALSE(item.path().filename().string().starts_with(".velmora-content-")) << item.path();
}

// A removal whose index cannot be saved puts every file back and leaves no staging folder.
TEST_F(ContentRollback, AFailedSaveOfARemovalPutsTheFilesBack) {
  Index index;
  index.entries = {entry("AAAA", "alpha.jar", false)};
  ASSERT_TRUE(save_content_index(instance("fab"), index).ok());
  std::filesystem::create_directories(instance("fab") / "velmora-content.tmp");
  const auto before = snapshot(instance("fab"));
  EXPECT_EQ(remove("AAAA"), "Unable to save installed content.");
  EXPECT_EQ(snapshot(instance("fab")), before);
}

// An update whose index cannot be saved is rolled back: the old file is back, the new one gone,
// the index unchanged and no staging folder left; the same update then goes through.
TEST_F(ContentRollback, AFailedCommitOfAnUpdateIsRolledBack) {
  add_project("AAAA", "Alpha");
  publish("a1", "AAAA", "alpha.jar", jar("alpha"));
  publish("a2", "AAAA", "alpha-2.jar", jar("alpha2"));
  auto install = [&](const std::string& version) {
    return text(run(&modrinth_install_command, "modrinth_install",
                    {{"instanceId", "fab"}, {"projectId", "AAAA"}, {"versionId", version}}));
  };
  ASSERT_EQ(install("a1").front(), '[');
  std::filesystem::create_directories(instance("fab") / "velmora-content.tmp");
  const auto before = snapshot(instance("fab"));
  EXPECT_EQ(install("a2"), "Unable to save installed content.");
  EXPECT_EQ(snapshot(instance("fab")), before);
  std::filesystem::remove(instance("fab") / "velmora-content.tmp");
  ASSERT_EQ(install("a2").front(), '[');
  EXPECT_EQ(read_file(instance("fab") / "mods" / "alpha-2.jar"), jar("alpha2"));
  EXPECT_FALSE(std::filesystem::exists(instance("fab") / "mods" / "alpha.jar"));
}

}  // namespace
}  // namespace velmora::test
