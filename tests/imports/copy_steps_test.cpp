/*
 * Runs the two steps that fill a new instance's staging folder: extract_pack_overrides for files
 * inside a pack archive and copy_curseforge_references for files of an installed instance. Each
 * step reports a count of written files and notes for those it left out, or an error when it has
 * to stop. The staging folder keeps its contents between calls within a test, so tests either
 * clear it or use what is there as the result of an earlier step.
 */
#include "imports/copy_steps.h"

#include <gtest/gtest.h>

#include "imports/import_fixtures.h"
#include "imports/source_inspection.h"
#include "util/hashing.h"

namespace velmora {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using test::ZipFile;
namespace fs = std::filesystem;

// The switches are positional. In these tests turning the fourth off removes the key_ lines from
// options.txt, and turning the fifth off leaves resource packs out.
const Options kAll{true, true, true, true, true};

class CopySteps : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it has to be declared after it; members are initialised in order of
  // declaration.
  fs::path staging = dir / "staging";

  void SetUp() override { fs::create_directories(staging); }

  // Packs the files in the given order, inspects the archive and moves the source into the step.
  // An inspection error is returned the same way as one from the step itself.
  Result<PackExtraction> extract(const std::vector<ZipFile>& files, const Profile& profile, const Options& options = kAll) {
    write_file(dir / "pack.zip", test::zip_archive(files));
    auto source = inspect_import_source((dir / "pack.zip").string());
    if (!source) return source.error();
    return extract_pack_overrides({std::move(*source), staging, profile, options});
  }
  // Sorted because directory iteration has no fixed order. Folders are left out, so an empty one
  // goes unnoticed.
  std::vector<std::string> written() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(staging)) {
      if (entry.is_regular_file()) paths.push_back(entry.path().lexically_relative(staging).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

TEST_F(CopySteps, ClientOverridesAreWrittenLast) {
  const auto fabric = test::profile_of("1.20.1", "fabric");
  // The client entries stand first in the archive, so their winning shows that the layer decides
  // and not the archive order. The manifest names "files" as a further override folder, and
  // custom_mods ends up in mods.
  auto done = extract({{"client-overrides/options.txt", "key_a:client\r\nfov:client\r\n"},
                       {"overrides/options.txt", "fov:server\n"},
                       {"client-overrides/custom_mods/a.jar", test::fabric_jar(R"({"id":"a"})")},
                       {"overrides/mods/a.jar", test::fabric_jar(R"({"id":"old"})")},
                       {"manifest.json", R"({"overrides":"files"})"},
                       {"files/config/x.cfg", "x"},
                       {"mods/root.jar", test::fabric_jar(R"({"id":"root"})")}},
                      fabric, {true, true, true, false, true});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->written, 6u);  // both options.txt and both a.jar were written, the client's last
  EXPECT_TRUE(done->notes.empty());
  // The client's key_a line is dropped because the fourth switch is off, and neither the CRLF nor
  // a final newline remains.
  EXPECT_EQ(read_file(staging / "options.txt"), "fov:client");
  EXPECT_EQ(read_file(staging / "mods/a.jar"), test::fabric_jar(R"({"id":"a"})"));
  EXPECT_EQ(written(), (std::vector<std::string>{"config/x.cfg", "mods/a.jar", "mods/root.jar", "options.txt"}));
  EXPECT_TRUE(done->source.archive);
}

// Within one layer two entries may not share a destination, whereas a client override may replace
// a plain one. Names are compared without case, and custom_mods/a.jar counts as mods/a.jar. The
// profile is vanilla, where mods are not written at all, yet the clash is still an error.
TEST_F(CopySteps, DuplicateDestinationsStopTheStep) {
  const auto forge = test::profile_of("1.20.1", "vanilla");
  for (auto pair : {std::pair{"overrides/mods/A.jar", "overrides/mods/a.jar"}, std::pair{"overrides/custom_mods/a.jar", "overrides/mods/a.jar"}}) {
    auto done = extract({{pair.first, "1"}, {pair.second, "2"}}, forge);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "Archive contains duplicate destination paths.");
  }
  EXPECT_EQ(extract({{"overrides/config/A.cfg", "1"}, {"overrides/config/a.cfg", "2"}, {"saves/a", "x"}}, forge).error().message,
            "Archive contains duplicate destination paths.");
}

TEST_F(CopySteps, NotesForModsThatAreNotWritten) {
  auto done = extract({{"overrides/mods/a.jar", "not a jar"},
                       {"overrides/mods/readme.txt", "r"},
                       {"overrides/mods/NoRisk.jar", "n"},
                       {"overrides/config/a.cfg", "c"},
                       {"overrides/options.txt", "key_a:1\nfov:2"}},
                      test::profile_of("1.21", "vanilla"), {true, true, true, false, true});
  ASSERT_TRUE(done) << done.error().message;
  // In a vanilla instance a.jar gets that reason although its content is no jar either. The two
  // files written are config/a.cfg and options.txt.
  EXPECT_EQ(done->notes, (std::vector<std::string>{"mods/a.jar: Vanilla instance",
                                                   "mods/readme.txt: excluded by import options or client-specific",
                                                   "mods/NoRisk.jar: excluded by import options or client-specific"}));
  EXPECT_EQ(read_file(staging / "options.txt"), "fov:2");
  EXPECT_EQ(done->written, 2u);

  fs::remove_all(staging);
  fs::create_directories(staging);
  auto fabric = extract({{"overrides/mods/a.jar", test::forge_jar("")}, {"overrides/mods/b.jar", "x"}, {"overrides/config/a.cfg", "c"}},
                        test::profile_of("1.21", "fabric"), {false, false, false, false, false});
  ASSERT_TRUE(fabric);
  // With the options off, the Forge jar is noted as excluded and not as a wrong loader, so the
  // options are looked at first. The config file is left out without a note.
  EXPECT_EQ(fabric->notes, (std::vector<std::string>{"mods/a.jar: excluded by import options or client-specific",
                                                     "mods/b.jar: excluded by import options or client-specific"}));
  EXPECT_EQ(fabric->written, 0u);
  fs::remove_all(staging);
  fs::create_directories(staging);
  auto refused = extract({{"overrides/mods/a.jar", test::forge_jar("")}}, test::profile_of("1.21", "fabric"));
  EXPECT_EQ(refused->notes, (std::vector<std::string>{"mods/a.jar: not a Fabric mod"}));
}

TEST_F(CopySteps, ALyingArchiveWritesNothingLarge) {
  const std::string big(8u << 20, '\0');
  // The second entry unpacks to 8 MiB, but its recorded size is set to 10 bytes. Inspection still
  // accepts the archive; the mismatch comes out during extraction.
  write_file(dir / "pack.zip",
             test::with_recorded_size(test::zip_archive({{"overrides/config/a.cfg", "a"}, {"overrides/config/big.cfg", big}}), 1, 10));
  auto source = inspect_import_source((dir / "pack.zip").string());
  ASSERT_TRUE(source);
  auto done = extract_pack_overrides({std::move(*source), staging, test::profile_of("1.21", "vanilla"), kAll});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Import failed: ZIP entry is corrupt.");
  EXPECT_FALSE(fs::exists(staging / "config/big.cfg"));
}

TEST_F(CopySteps, WritesStayInsideTheFolder) {
  fs::create_directories(dir / "outside");
  // The destination folder itself is a link, so a path that looks harmless would land in outside.
  test::make_link(dir / "outside", staging / "config");
  auto done = extract({{"overrides/config/a.cfg", "a"}}, test::profile_of("1.21", "vanilla"));
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().message.starts_with("Import failed: ")) << done.error().message;
  EXPECT_FALSE(fs::exists(dir / "outside/a.cfg"));
  // From staging, "../../" leads to the parent of the temporary folder, which is where the next
  // check looks.
  EXPECT_FALSE(write_into_folder(staging, "../../x.jar", "x"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "x.jar"));
}

class References : public CopySteps {
 protected:
  // Writes a file and returns a record whose digest and size match it. Tests then spoil the file
  // or one field to reach a single refusal.
  CurseForgeLocalFile installed(const std::string& name, const std::string& body) {
    const fs::path source = dir / "installed" / name;
    write_file(source, body);
    return {name, source, sha1_hex(body), body.size()};
  }
  Result<ReferenceCopy> copy(std::vector<CurseForgeLocalFile> files, const Options& options = kAll,
                             const Profile& profile = test::profile_of("1.20.1", "fabric")) {
    return copy_curseforge_references({std::move(files), staging, profile, options});
  }
};

TEST_F(References, CopiesCheckedFiles) {
  const std::string jar = test::fabric_jar(R"({"id":"a"})");
  write_file(staging / "mods/same.jar", jar);
  auto done = copy({installed("mods/a.jar", jar), installed("mods/same.jar", jar), installed("mods/forge.jar", test::forge_jar("")),
                    installed("resourcepacks/p.zip", "p")},
                   {true, true, true, true, false});
  ASSERT_TRUE(done) << done.error().message;
  // Only a.jar counts. same.jar is already in staging with identical bytes, so it is skipped
  // without a note or an error.
  EXPECT_EQ(done->written, 1u);
  EXPECT_EQ(done->notes, (std::vector<std::string>{"mods/forge.jar: not a Fabric mod", "resourcepacks/p.zip: excluded"}));
  EXPECT_EQ(read_file(staging / "mods/a.jar"), jar);
  // No vanilla rule here: any readable jar is written into an instance without loader.
  auto vanilla = copy({installed("mods/v.jar", test::forge_jar(""))}, kAll, test::profile_of("1.20.1", "vanilla"));
  EXPECT_EQ(vanilla->written, 1u);
}

TEST_F(References, RefusesChangedOrConflictingFiles) {
  auto edited = installed("mods/e.jar", "original");
  // Same length as "original", so the size check passes and the checksum has to catch the change.
  write_file(edited.source, "0riginal");
  EXPECT_EQ(copy({edited}).error().message, "mods/e.jar was modified locally and does not match the CurseForge file checksum.");
  auto linked = installed("mods/l.jar", "l");
  fs::remove(linked.source);
  // The link leads to a file with the wrong bytes, yet the link is what gets reported, so it is
  // detected before the checksum.
  test::make_link(dir / "installed/mods/e.jar", linked.source);
  EXPECT_EQ(copy({linked}).error().message, "CurseForge source was replaced by a link.");
  EXPECT_EQ(copy({installed("mods/A.jar", "a"), installed("mods/a.jar", "a")}).error().message,
            "CurseForge references duplicate destination names.");
  write_file(staging / "mods/c.jar", "other bytes");
  EXPECT_EQ(copy({installed("mods/c.jar", test::fabric_jar("{}"))}).error().message,
            "CurseForge reference conflicts with an archive override.");
  auto pipe = installed("mods/p.jar", "p");
  fs::remove(pipe.source);
  // Opening a pipe without a writer for reading would normally block, so the step has to fail
  // instead of waiting.
  test::make_fifo(pipe.source);
  EXPECT_TRUE(copy({pipe}).error().message.starts_with("Import failed: "));
  auto add_on = installed("mods/x.jar", "x");
  // A name that leads out of the folder is noted as excluded and does not stop the step.
  add_on.name = "../../x.jar";
  auto escaped = copy({add_on});
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->notes, (std::vector<std::string>{"../../x.jar: excluded"}));
  EXPECT_EQ(escaped->written, 0u);
}

TEST_F(References, SizeLimits) {
  auto exact = installed("mods/big.jar", "small");
  // 4294967296 is 4 GiB and just within the limit, so the copy goes on and fails because the file
  // has 5 bytes. One more is refused for its size.
  exact.size = 4294967296ULL;
  EXPECT_EQ(copy({exact}).error().message, "mods/big.jar was modified locally and does not match the CurseForge file checksum.");
  exact.size += 1;
  EXPECT_EQ(copy({exact}).error().message, "Modpack size limit exceeded.");
  auto first = installed("mods/a.jar", test::fabric_jar("{}"));
  auto huge = installed("mods/b.jar", "b");
  // Adding this to the first size would wrap around: 100 plus UINT64_MAX gives 99, which looks
  // small. The total therefore needs an overflow check, which has its own message.
  huge.size = UINT64_MAX;
  EXPECT_EQ(copy({first, huge}).error().message, "Modpack too large.");
}

}  // namespace
}  // namespace velmora
