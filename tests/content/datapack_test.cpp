/*
 * Runs the datapack commands against worlds of one instance and compares both the answer text and
 * the files left on disk. The fixture publishes a datapack that requires a second one, so the
 * answer's file count shows whether the requirement came along. A world's datapacks folder holds
 * the zips and a JSON record of project, filename and SHA-512; tests let an install write that
 * record or plant one first, then install again to see how it is read.
 */
#include <gtest/gtest.h>

#include "content/commands.h"
#include "content_fixture.h"

namespace velmora::test {
namespace {

class Datapacks : public ContentFixture {
 protected:
  Datapacks() {
    // A level.dat is what makes a folder count as a world here: no-level below lacks one, so it is
    // missing from the list and refused as a target.
    for (const char* world : {"beta", "Alpha", "zeta"}) write_file(instance("van") / "saves" / world / "level.dat", "x");
    std::filesystem::create_directories(instance("van") / "saves" / "no-level");
    add_project("DDDD", "Dungeons", "datapack");
    add_project("EEEE", "Engine", "datapack");
    publish("d1", "DDDD", "dungeons.zip", pack_zip("d"), json::Json::array({requires_project("EEEE")}), {"datapack"});
    publish("e1", "EEEE", "engine.zip", pack_zip("e"), json::Json::array(), {"datapack"});
  }
  // The tag goes into the contents, so packs with different tags have different digests. Tests
  // call this again to get the expected bytes, so equal tags must give identical archives.
  static std::string pack_zip(const std::string& tag) {
    return zip_archive({{"pack.mcmeta", R"({"pack":{"pack_format":15,"description":")" + tag + R"("}})"}, {"data/x.json", tag}});
  }
  CommandAnswer install(const std::string& project, const std::string& world = "Alpha") {
    return run(&modrinth_install_datapack_command, "modrinth_install_datapack",
               {{"instanceId", "van"}, {"world", world}, {"projectId", project}, {"versionId", nullptr}});
  }
};

TEST_F(Datapacks, WorldsAreListedAndADatapackArrivesWithItsRequirement) {
  EXPECT_EQ(text(run(&modrinth_datapack_worlds_command, "modrinth_datapack_worlds", {{"instanceId", "van"}})),
            R"([{"id":"Alpha","name":"Alpha"},{"id":"beta","name":"beta"},{"id":"zeta","name":"zeta"}])");
  EXPECT_EQ(text(install("DDDD")), R"({"files":2})");
  const auto datapacks = instance("van") / "saves" / "Alpha" / "datapacks";
  EXPECT_EQ(read_file(datapacks / "dungeons.zip"), pack_zip("d"));
  EXPECT_EQ(read_file(datapacks / ".velmora-datapacks.json"),
            "[\n  {\n    \"project\": \"DDDD\",\n    \"filename\": \"dungeons.zip\",\n    \"sha512\": \"" + sha512(pack_zip("d")) +
                "\"\n  },\n  {\n    \"project\": \"EEEE\",\n    \"filename\": \"engine.zip\",\n    \"sha512\": \"" +
                sha512(pack_zip("e")) + "\"\n  }\n]");
  // Both zips still match their recorded digests, so nothing is added. Once dungeons.zip is edited
  // below, its digest differs and the same request is refused instead of overwriting it.
  EXPECT_EQ(text(install("DDDD")), R"({"files":0})");
  write_file(datapacks / "dungeons.zip", "edited");
  EXPECT_EQ(text(install("DDDD")), "Dungeons is already installed in this world. Remove its old ZIP before installing another release.");
  EXPECT_EQ(text(install("DDDD", "no-level")), "Choose an existing local world in this instance.");
  EXPECT_EQ(text(install("DDDD", "..")), "Invalid world selection.");
}

TEST_F(Datapacks, AnUnrecordedFileOrABadZipChangesNothing) {
  const auto datapacks = instance("van") / "saves" / "beta" / "datapacks";
  write_file(datapacks / "engine.zip", "mine");
  // The clash is with the requirement's file, not the requested pack's, so requirements are
  // checked for unrecorded files too.
  EXPECT_EQ(text(install("DDDD", "beta")), "engine.zip already exists in this world and will not be overwritten.");
  EXPECT_EQ(read_file(datapacks / "engine.zip"), "mine");
  add_project("NNNN", "Nested", "datapack");
  publish("n1", "NNNN", "nested.zip", zip_archive({{"sub/pack.mcmeta", R"({"pack":{}})"}}), json::Json::array(), {"datapack"});
  EXPECT_EQ(text(install("NNNN", "beta")), "ZIP has no pack.mcmeta at its root.");
  EXPECT_FALSE(std::filesystem::exists(datapacks / "nested.zip"));
  EXPECT_FALSE(std::filesystem::exists(datapacks / ".velmora-datapacks.json"));
}

// The world's index as the install reads it, each refusal leaving the world as it was.
TEST_F(Datapacks, TheWorldIndexIsReadStrictly) {
  // Two brackets plus 1,048,575 spaces make 1,048,577 bytes, one more than the reader accepts. The
  // second case cuts this to exactly 1,048,576 bytes and installs.
  const std::string over_limit = "[]" + std::string(1'048'575, ' ');
  // After the two size cases come a leading byte order mark, a repeated project key, and a
  // filename holding a backslash once the JSON escape is decoded.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {over_limit, "Invalid world datapack index."},
      {over_limit.substr(0, 1'048'576), R"({"files":2})"},
      {"\xEF\xBB\xBF[]", "Invalid world datapack index."},
      {R"([{"project":"XXXX","project":"XXXX","filename":"x.zip","sha512":"00"}])", "Invalid world datapack index."},
      {R"([{"project":"XXXX","filename":"x\\y.zip","sha512":"00"}])", "Invalid world datapack index."},
  };
  int n = 0;
  for (const auto& [index, expected] : cases) {
    const std::string world = "w" + std::to_string(n++);
    const auto datapacks = instance("van") / "saves" / world / "datapacks";
    write_file(instance("van") / "saves" / world / "level.dat", "x");
    write_file(datapacks / ".velmora-datapacks.json", index);
    EXPECT_EQ(text(install("DDDD", world)), expected) << world;
    // An accepted index gains the new records, so the unchanged checks below fit refusals only.
    if (expected.starts_with("{")) continue;
    EXPECT_EQ(read_file(datapacks / ".velmora-datapacks.json"), index) << world;
    EXPECT_FALSE(std::filesystem::exists(datapacks / "dungeons.zip")) << world;
  }
}

TEST_F(Datapacks, ARecordOfThreeStringsIsSavedBackAsAnObject) {
  ASSERT_EQ(text(install("DDDD", "beta")), R"({"files":2})");
  const auto written = read_file(instance("van") / "saves" / "beta" / "datapacks" / ".velmora-datapacks.json");
  const auto datapacks = instance("van") / "saves" / "Alpha" / "datapacks";
  write_file(datapacks / "dungeons.zip", pack_zip("d"));
  // The record is a bare array in the order project, filename, digest. The digest must match the
  // planted zip for it to count as installed.
  write_file(datapacks / ".velmora-datapacks.json", R"([["DDDD","dungeons.zip",")" + sha512(pack_zip("d")) + R"("]])");
  EXPECT_EQ(text(install("DDDD")), R"({"files":1})") << "the recorded pack stays, its requirement arrives";
  // The beta world's index came from a plain install of the same two packs, so equal bytes show
  // the array was converted and the record order kept.
  EXPECT_EQ(read_file(datapacks / ".velmora-datapacks.json"), written) << "as an install writes it";
}

TEST_F(Datapacks, ABusyContentOperationRefusesAtOnce) {
  // The result is held in a variable so that it outlives the install call below.
  auto held = manager->content_operation_lock.acquire();
  EXPECT_EQ(text(install("DDDD")), "Another content operation is running.");
}

}  // namespace
}  // namespace velmora::test
