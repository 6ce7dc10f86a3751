/*
 * Checks two steps of handling required projects: choosing the release with a given number for an
 * instance, and protecting an installed bundle together with everything it depends on. The first
 * works on a list in memory. The second needs real files, so its fixture writes a JAR for each
 * entry and records its digest, lets enable_bundled_dependency change the index, and then looks at
 * the index in memory and at what was saved.
 */
#include "content/required_projects.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/hashing.h"

namespace velmora {
namespace {

// Project and game version are the same for every release, so the tests differ only in number and
// loader.
Version release(std::string id, std::string number, std::vector<std::string> loaders) {
  Version v;
  v.id = std::move(id);
  v.project_id = "P";
  v.version_number = std::move(number);
  v.game_versions = {"1.21.11"};
  v.loaders = std::move(loaders);
  return v;
}

TEST(RequiredProjects, TheReleaseIsTheFirstOfTheExactNumberThatSuitsTheInstance) {
  const Project project{"P", "Fabric API", "mod", std::nullopt};
  Profile instance;
  instance.version = "1.21.11";
  instance.runtime = "fabric";
  // Each release before "wanted" fails for one reason: another number, another loader, and a
  // number with a trailing space. "later" suits as well but comes after it, so list order decides.
  const std::vector<Version> releases = {release("newer", "0.142.0", {"fabric"}), release("quilt", "0.141.6", {"quilt"}),
                                         release("close", "0.141.6 ", {"fabric"}), release("wanted", "0.141.6", {"fabric"}),
                                         release("later", "0.141.6", {"fabric"})};
  auto chosen = select_required_release(releases, "0.141.6", project, instance);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, "wanted");
  // The beginning of a number is not enough: 0.141 does not find 0.141.6.
  EXPECT_FALSE(select_required_release(releases, "0.141", project, instance));
  // The releases name only 1.21.11, so the same number finds nothing for an instance one game
  // version lower.
  instance.version = "1.21.10";
  EXPECT_FALSE(select_required_release(releases, "0.141.6", project, instance));
}

// The root installed under the canonical id, needing one more project.
class EnableBundled : public ::testing::Test {
 protected:
  // Writes the file along with the entry, so digest and disk agree at first. A test that wants a
  // changed file must overwrite it after this call.
  Installed entry(const std::string& id, std::vector<std::string> depends) {
    Installed e;
    e.projectId = id;
    e.title = "Title " + id;
    e.versionId = "v-" + id;
    e.versionNumber = "1.0";
    e.filename = id + ".jar";
    e.enabled = true;
    e.projectType = "mod";
    e.dependsOn = std::move(depends);
    const std::string bytes = "jar " + id;
    test::write_file(dir.path() / "mods" / e.filename, bytes);
    e.sha512 = digest_hex(DigestKind::sha512, bytes);
    return e;
  }
  // Returns the error message, or an empty string on success. The entries are already enabled, so
  // no file has to be renamed and `undo` must stay empty, also when the call fails.
  std::string enable(Index& index) {
    std::vector<RenamedFile> undo;
    auto done = enable_bundled_dependency(index, dir.path(), undo, "fabric-api", "ROOT");
    EXPECT_TRUE(undo.empty());
    return done ? "" : done.error().message;
  }
  test::TempDir dir;
};

TEST_F(EnableBundled, EveryEntryOfTheClosureIsProtectedAndTheRootCarriesTheBundleName) {
  Index index;
  // ROOT and DEP require each other, so following the requirements has to end in spite of the
  // cycle. OTHER stands between them but is required by neither and must stay unprotected.
  index.entries = {entry("ROOT", {"DEP"}), entry("OTHER", {}), entry("DEP", {"ROOT"})};
  ASSERT_EQ(enable(index), "");
  auto saved = load_content_index(dir.path());
  ASSERT_TRUE(saved) << saved.error().message;
  // The call changes the index in memory and saves it; both must hold the same entries.
  EXPECT_EQ(saved->entries, index.entries);
  EXPECT_TRUE(saved->entries[0].isProtected);
  EXPECT_EQ(saved->entries[0].sourceId, "fabric-api");
  EXPECT_FALSE(saved->entries[1].isProtected);
  EXPECT_TRUE(saved->entries[2].isProtected);
  EXPECT_EQ(saved->entries[2].sourceId, "");
}

TEST_F(EnableBundled, AMissingOrChangedMemberFailsWithoutSavingTheIndex) {
  Index index;
  index.entries = {entry("ROOT", {"DEP"})};
  // ROOT requires DEP, but the index has no entry for it yet.
  EXPECT_EQ(enable(index), "A bundled dependency was not installed.");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "velmora-content.json"));

  index.entries.push_back(entry("DEP", {}));
  // The entry still holds the digest of "jar DEP", so the new content no longer matches its
  // record.
  test::write_file(dir.path() / "mods/DEP.jar", "changed");
  EXPECT_EQ(enable(index), "This pack was changed outside the launcher. Its file will not be overwritten.");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "velmora-content.json"));
}

}  // namespace
}  // namespace velmora
