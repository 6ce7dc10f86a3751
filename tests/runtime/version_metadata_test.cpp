// The readers of official version metadata: rules, JVM and game arguments, library downloads,
// native archives and their extraction.

#include "runtime/version_metadata.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/velmora_packages.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::ZipFile;

Json parse(const char* text) { return Json::parse(text); }

TEST(RulesAllow, LastApplyingRuleDecidesForThisPlatform) {
  struct Case {
    const char* entry;
    bool allowed;
  } cases[] = {
      {R"({})", true},
      {R"({"rules":"not a list"})", true},
      {R"({"rules":[]})", false},
      {R"({"rules":[{"action":"allow","os":{"name":"osx"}}]})", false},
      {R"({"rules":[{"action":"allow","os":{"name":"windows"}}]})", false},
      {R"({"rules":[{"action":"allow","os":{"name":"linux"}}]})", true},
      {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}]})", true},
      {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}]})", false},
      {R"({"rules":[{"action":"allow","os":{"arch":"x86"}}]})", false},
      {R"({"rules":[{"action":"allow","os":{"arch":"x86_64"}}]})", true},
      {R"({"rules":[{"action":"allow","os":{"name":"linux","arch":"amd64"}}]})", true},
      {R"({"rules":[{"action":"allow","os":{"name":7,"version":"^10\\."}}]})", true},
      {R"({"rules":[{"action":"allow","features":{"is_demo_user":true}}]})", false},
      {R"({"rules":[{"action":"allow","features":null}]})", false},
      {R"({"rules":[{"os":{"name":"linux"}}]})", false},
      {R"({"rules":[{"action":"allow"},{"action":"allow","features":{"has_custom_resolution":true}}]})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(rules_allow(parse(c.entry)), c.allowed) << c.entry;
}

const PlaceholderTable kProperties = {{"natives_directory", "/cache/natives"},
                                      {"launcher_name", "Velmora"},
                                      {"launcher_version", "1.0.1"}};

TEST(OfficialJvmArguments, KeepsPropertiesDropsTheClassPathAndRefusesTheRest) {
  struct Case {
    const char* document;
    std::vector<std::string> expected;
    const char* error;
  } cases[] = {
      {R"({})", {}, nullptr},
      {R"({"arguments":{"game":[]}})", {}, nullptr},
      // The class path switch and its value vanish, also when the value stands in the next entry.
      {R"({"arguments":{"jvm":["-Xss1M","-cp",{"value":"${classpath}"},"-Dkept=yes"]}})", {"-Xss1M", "-Dkept=yes"}, nullptr},
      {R"({"arguments":{"jvm":[{"value":["--class-path","x"]},"-Xmx1G"]}})", {"-Xmx1G"}, nullptr},
      {R"({"arguments":{"jvm":["-Djava.library.path=${natives_directory}","-Djna.tmpdir=${natives_directory}",
          "-Dminecraft.launcher.brand=${launcher_name}","-Dminecraft.launcher.version=${launcher_version}",
          "-Dunknown=${not_in_the_table}"]}})",
       {"-Djava.library.path=/cache/natives", "-Djna.tmpdir=/cache/natives", "-Dminecraft.launcher.brand=Velmora",
        "-Dminecraft.launcher.version=1.0.1"},
       nullptr},
      {R"({"arguments":{"jvm":[{"rules":[{"action":"allow","os":{"name":"osx"}}],"value":["-XstartOnFirstThread"]},
          {"rules":[{"action":"allow","os":{"name":"windows"}}],"value":"-XX:HeapDumpPath=x"},
          {"rules":[{"action":"allow","os":{"arch":"x86"}}],"value":"-Xss1M"},"-Dos.name=Linux"]}})",
       {"-Dos.name=Linux"}, nullptr},
      {R"({"arguments":{"jvm":["${natives_directory}"]}})", {}, "Unsupported Minecraft JVM placeholder."},
      {R"({"arguments":{"jvm":[5]}})", {}, "Invalid Minecraft JVM argument."},
      {R"({"arguments":{"jvm":[{"value":null}]}})", {}, "Invalid Minecraft JVM argument."},
      {R"({"arguments":{"jvm":["-Xss1M","-classpath"]}})", {}, "Missing Minecraft classpath argument."},
      {R"({"arguments":{"jvm":["-XX:OnError=sh -c 'rm -rf ~'"]}})", {},
       "The game's metadata asks for the Java option -XX:OnError, which the launcher does not allow."},
      {R"({"arguments":{"jvm":["-XX:OnOutOfMemoryError=kill"]}})", {},
       "The game's metadata asks for the Java option -XX:OnOutOfMemoryError, which the launcher does not allow."},
      {R"({"arguments":{"jvm":["-javaagent:${natives_directory}/agent.jar"]}})", {}, "Unsupported Minecraft JVM placeholder."},
      {R"({"arguments":{"jvm":["-javaagent:/tmp/agent.jar"]}})", {},
       "The game's metadata asks for the Java option -javaagent, which the launcher does not allow."},
      {R"({"arguments":{"jvm":["-agentpath:/lib/a.so"]}})", {},
       "The game's metadata asks for the Java option -agentpath, which the launcher does not allow."},
      {R"({"arguments":{"jvm":["-agentlib:jdwp=transport=dt_socket"]}})", {},
       "The game's metadata asks for the Java option -agentlib, which the launcher does not allow."},
  };
  for (const auto& c : cases) {
    auto answer = official_jvm_arguments(Json::parse(c.document), kProperties);
    if (c.error) {
      ASSERT_FALSE(answer.ok()) << c.document;
      EXPECT_EQ(answer.error().message, c.error) << c.document;
    } else {
      ASSERT_TRUE(answer.ok()) << c.document << ": " << answer.error().message;
      EXPECT_EQ(*answer, c.expected) << c.document;
    }
  }
}

TEST(OfficialGameArguments, LegacyTextOrTheArgumentListWithoutFeatureEntries) {
  auto legacy = official_game_arguments(parse(R"({"minecraftArguments":"  --username ${auth_player_name}\t --version  x ",
                                                  "arguments":{"game":[7]}})"));
  ASSERT_TRUE(legacy.ok());
  EXPECT_EQ(*legacy, (std::vector<std::string>{"--username", "${auth_player_name}", "--version", "x"}));
  EXPECT_TRUE(official_game_arguments(parse(R"({"minecraftArguments":""})"))->empty());

  auto modern = official_game_arguments(parse(R"({"arguments":{"game":["--username","${auth_player_name}",
      {"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"},
      {"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],"value":["--width","${resolution_width}"]},
      {"value":["--a","b"]}]}})"));
  ASSERT_TRUE(modern.ok());
  EXPECT_EQ(*modern, (std::vector<std::string>{"--username", "${auth_player_name}", "--a", "b"}));

  EXPECT_EQ(official_game_arguments(parse(R"({"arguments":{}})")).error().message, "Missing official game arguments.");
  EXPECT_EQ(official_game_arguments(parse(R"({"arguments":{"game":[{"value":[1]}]}})")).error().message,
            "Invalid official game argument.");
}

TEST(LibraryDownloads, ObjectsBecomeBatchFilesBelowTheLibrariesFolder) {
  const fs::path base = "/cache/libraries";
  auto file = parse_library_download(base, parse(R"({"path":"org/a/a.jar","url":"https://libraries.minecraft.net/a",
                                                     "sha1":"AB","size":12})"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->path, base / "org/a/a.jar");
  EXPECT_EQ(file->expected, "AB");
  EXPECT_EQ(file->size, 12u);
  EXPECT_FALSE(parse_library_download(base, parse(R"({"path":"a","url":"u","sha1":"s","size":-1})"))->size.has_value());
  struct Case {
    const char* object;
    const char* error;
  } refused[] = {
      {R"({"url":"u","sha1":"s"})", "Missing library path."},
      {R"({"path":"../a.jar","url":"u","sha1":"s"})", "Invalid runtime file path."},
      {R"({"path":"/etc/a.jar","url":"u","sha1":"s"})", "Invalid runtime file path."},
      {R"({"path":"a.jar","sha1":"s"})", "Missing library URL."},
      {R"({"path":"a.jar","url":"u"})", "Missing library hash."},
      {R"(null)", "Missing library path."},
  };
  for (const auto& c : refused) EXPECT_EQ(parse_library_download(base, parse(c.object)).error().message, c.error) << c.object;
}

TEST(LibraryDownloads, NativeArchivesOfThisPlatformOnly) {
  const Json document = parse(R"({"libraries":[
    {"name":"a","natives":{"linux":"natives-linux","windows":"natives-windows"},
     "downloads":{"classifiers":{"natives-linux":{"path":"a-linux.jar","url":"u","sha1":"1"},
                                 "natives-windows":{"path":"a-windows.jar","url":"u","sha1":"2"}}}},
    {"name":"b","natives":{"linux":"natives-linux-${arch}"},
     "downloads":{"classifiers":{"natives-linux-64":{"path":"b-64.jar","url":"u","sha1":"3"}}}},
    {"name":"c","natives":{"osx":"natives-osx"},"downloads":{"classifiers":{"natives-osx":{"path":"c.jar","url":"u","sha1":"4"}}}},
    {"name":"d","rules":[{"action":"allow","os":{"name":"osx"}}],"natives":{"linux":"natives-linux"},
     "downloads":{"classifiers":{"natives-linux":{"path":"d.jar","url":"u","sha1":"5"}}}},
    {"name":"e","downloads":{"artifact":{"path":"e.jar","url":"u","sha1":"6"}}}
  ]})");
  auto natives = collect_official_libraries(document, "/libs");
  ASSERT_TRUE(natives.ok()) << natives.error().message;
  ASSERT_EQ(natives->size(), 2u);
  EXPECT_EQ((*natives)[0].path, fs::path("/libs/a-linux.jar"));
  EXPECT_EQ((*natives)[1].path, fs::path("/libs/b-64.jar"));

  EXPECT_EQ(collect_official_libraries(parse(R"({"libraries":[{"natives":{"linux":"natives-linux"}}]})"), "/libs").error().message,
            "Missing library path.");
  EXPECT_EQ(collect_official_libraries(parse(R"({"libraries":{}})"), "/libs").error().message, "Missing Minecraft libraries.");
}

class NativeExtraction : public ::testing::Test {
 protected:
  net::BatchFile archive(const std::string& name, const std::vector<ZipFile>& files) {
    const fs::path path = dir / "libraries" / name;
    test::write_file(path, test::zip_archive(files));
    return net::BatchFile{path, "", DigestKind::sha1, "", std::nullopt};
  }
  fs::path natives() const { return dir / "natives"; }
  test::TempDir dir;
};

TEST_F(NativeExtraction, ExtractsFilesOnlyAndRewritesNothingTheSecondTime) {
  const auto first = archive("a.jar", {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                       {"linux/", "", 040755},
                                       {"liblwjgl.so", "library one"},
                                       {"linux/x64/libglfw.so", "library two"}});
  const auto second = archive("b.jar", {{"liblwjgl.so", "library one, newer"}});
  ASSERT_TRUE(extract_native_libraries({first, second}, natives()).ok());
  EXPECT_EQ(test::read_file(natives() / "liblwjgl.so"), "library one, newer");
  EXPECT_EQ(test::read_file(natives() / "linux/x64/libglfw.so"), "library two");
  EXPECT_FALSE(fs::exists(natives() / "META-INF"));

  const auto written = fs::last_write_time(natives() / "linux/x64/libglfw.so");
  fs::last_write_time(natives() / "linux/x64/libglfw.so", written - std::chrono::hours(1));
  ASSERT_TRUE(extract_native_libraries({first}, natives()).ok());
  EXPECT_EQ(fs::last_write_time(natives() / "linux/x64/libglfw.so"), written - std::chrono::hours(1));
  EXPECT_EQ(test::read_file(natives() / "liblwjgl.so"), "library one");
}

TEST_F(NativeExtraction, RefusesEntriesThatEscapeLinkOrExceedTheLimit) {
  struct Case {
    std::vector<ZipFile> files;
    const char* error;
  } cases[] = {
      {{{"../escape.so", "x"}}, "Invalid runtime file path."},
      {{{"/abs.so", "x"}}, "Invalid runtime file path."},
      {{{"link.so", "/etc/passwd", 0120777}}, "Invalid native library entry."},
      {{{"big.so", std::string(kNativeEntryLimit + 1, '\0')}}, "Invalid native library entry."},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto file = archive("case" + std::to_string(n++) + ".jar", c.files);
    EXPECT_EQ(extract_native_libraries({file}, natives()).error().message, c.error) << c.files[0].name;
  }
  EXPECT_FALSE(fs::exists(dir / "escape.so"));
  EXPECT_TRUE(fs::is_empty(natives()));

  EXPECT_EQ(extract_native_libraries({net::BatchFile{dir / "missing.jar", "", DigestKind::sha1, "", {}}}, natives())
                .error().message,
            "Missing native archive.");
  test::write_file(dir / "plain.jar", "not an archive");
  EXPECT_EQ(extract_native_libraries({net::BatchFile{dir / "plain.jar", "", DigestKind::sha1, "", {}}}, natives())
                .error().message,
            "Invalid native archive.");
}

}  // namespace
}  // namespace velmora
