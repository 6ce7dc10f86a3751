/*
 * Checks the steps that turn a loader choice into installed files: the download address, library
 * paths, launch arguments, the JSON inside the installer archive and the run of the installer
 * itself. The first four tests only call functions on values in memory. InstallerArchive writes
 * small zip files into a temporary directory, while InstallerRun puts a fake installer jar there
 * and starts it with the Java that VELMORA_JAVA names. The run tests then judge the outcome by the
 * returned error and by what the process left in the loader's folder, such as installer.log and
 * child.pid.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "platform/child_wait.h"
#include "platform/file_read.h"
#include "runtime/loader_installer.h"
#include "support/loader_fakes.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FakeInstaller;

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before a child process or a reader opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be read gives the same empty text as an empty file. The time limit test
// builds on this: an empty /proc entry means that the process is gone.
std::string read_text(const fs::path& path) {
  auto bytes = read_whole_file(path);
  return bytes ? *bytes : std::string();
}

// The pair "fabric" with "../1.0" fixes the order of the checks: both parts are unacceptable, and
// the version's error is the one reported. "Forge" shows that the kind is compared with its case.
TEST(LoaderInstallerUrl, ChecksTheVersionBeforeTheKind) {
  struct Case {
    std::string kind, version, answer;
  } cases[] = {
      {"forge", "1.20.1-47.3.0",
       "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-installer.jar"},
      {"neoforge", "21.1.264",
       "https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.264/neoforge-21.1.264-installer.jar"},
      {"fabric", "1.0", "Unsupported installer."},
      {"Forge", "1.0", "Unsupported installer."},
      {"fabric", "../1.0", "Invalid loader version."},
      {"forge", "1.20.1/47", "Invalid loader version."},
      {"forge", "..", "Invalid loader version."},
      {"forge", "", "Invalid loader version."},
  };
  for (const auto& c : cases) {
    auto url = loader_installer_url(c.kind, c.version);
    // Address and error text share the answer field, so one comparison also catches a case that
    // succeeds where it should fail, or the reverse.
    EXPECT_EQ(url ? *url : url.error().message, c.answer) << c.kind << " " << c.version;
  }
}

// A coordinate is group:name:version with an optional classifier and an optional @extension, jar
// by default; square brackets around it are dropped. For "a.b:c:1.0:natives@zip" the dots of the
// group become folders, a/b, then come c and 1.0, and the file name joins name, version and
// classifier: c-1.0-natives.zip.
TEST(MavenArtifactPath, TurnsCoordinatesIntoLibraryPaths) {
  struct Case {
    std::string coordinate, answer;
  } cases[] = {
      {"[a.b:c:1.0]", "a/b/c/1.0/c-1.0.jar"},
      {"a.b:c:1.0:natives@zip", "a/b/c/1.0/c-1.0-natives.zip"},
      {"net.minecraftforge:forge:1.20.1-47.4.28:client",
       "net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-client.jar"},
      {"de.oceanlabs.mcp:mcp_config:1.20.1-20230612.114412@zip",
       "de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/mcp_config-1.20.1-20230612.114412.zip"},
      {"a:b", "Invalid loader artifact."},
      {"a:b:c:d:e", "Invalid loader artifact."},
      {"a::1.0", "Invalid loader artifact."},
      {"a:b c:1.0", "Invalid loader artifact."},
      {"a:b/c:1.0", "Invalid loader artifact."},
      {"a:..:1.0", "Invalid runtime file path."},
      {"a:b:1.0@tar.gz", "Invalid loader artifact."},
      {"a:b:1.0@", "Invalid runtime file path."},
  };
  // The two error texts mark two stages. Parts that are empty, too many or hold a space or slash
  // fail as an artifact, while ".." as a name and an empty extension get further and fail as a
  // path.
  for (const auto& c : cases) {
    auto path = maven_artifact_path(c.coordinate);
    EXPECT_EQ(path ? *path : path.error().message, c.answer) << c.coordinate;
  }
}

TEST(LoaderArguments, SubstituteTheirThreePlaceholdersAndRefuseTheRest) {
  const fs::path libraries = "/data/loader-runtimes/forge-1.20.1-47.3.0/libraries";
  // Wraps the argument list or the error text in one JSON value, so that both kinds of outcome can
  // be compared in the same way below.
  auto run = [&](const json::Json& list) {
    auto out = substitute_loader_arguments(list, libraries, "1.20.1");
    return out ? json::Json(*out) : json::Json(out.error().message);
  };
  EXPECT_EQ(run(json::Json::parse(R"(["--launchTarget", "forgeclient"])")),
            json::Json::parse(R"(["--launchTarget", "forgeclient"])"));
  EXPECT_EQ(run(json::Json::parse(R"(["-DignoreList=client-extra,${version_name}.jar"])")),
            json::Json::parse(R"(["-DignoreList=client-extra,1.20.1.jar"])"));
  // The separator becomes a colon, as on Linux, and a placeholder that occurs twice in one
  // argument is replaced both times.
  EXPECT_EQ(run(json::Json::parse(R"(["-p", "${library_directory}/a.jar${classpath_separator}${library_directory}/b.jar"])")),
            json::Json::array({"-p", libraries.string() + "/a.jar:" + libraries.string() + "/b.jar"}));
  // Rules are judged for the running system, and this expectation holds on Linux: the osx entry
  // disappears, and the linux entry's array is spliced into the result as two separate arguments.
  EXPECT_EQ(run(json::Json::parse(R"([{"rules":[{"action":"allow","os":{"name":"osx"}}],"value":"-XstartOnFirstThread"},
                                      {"rules":[{"action":"allow","os":{"name":"linux"}}],"value":["-Da=1","-Db=2"]}])")),
            json::Json::parse(R"(["-Da=1","-Db=2"])"));
  EXPECT_EQ(run(json::Json::parse(R"([{"value":[]}])")), json::Json::array());
  // An object in place of the list counts as no arguments and is not an error.
  EXPECT_EQ(run(json::Json::object()), json::Json::array());
  // A placeholder outside the three known ones fails the whole list, so its literal text cannot
  // reach the Java command line.
  EXPECT_EQ(run(json::Json::parse(R"(["-Djna.tmpdir=${natives_directory}"])")), "Unsupported loader argument.");
  // The raw string keeps the backslash, so the JSON parser turns \n into a real line break, and
  // that control character is what gets refused.
  EXPECT_EQ(run(json::Json::parse(R"(["a\nb"])")), "Unsupported loader argument.");
  EXPECT_EQ(run(json::Json::parse(R"([5])")), "Invalid loader argument.");
  EXPECT_EQ(run(json::Json::parse(R"([{"rules":[]}, {"value":null}])")), "Invalid loader argument.");
}

TEST(LoaderRecords, OptionalRecordsAndDigestsAndMainClasses) {
  // The four digests pin the rule from each side: 40 hex digits in mixed case pass, while 39
  // digits, 41 digits and 40 characters beginning with g do not.
  EXPECT_TRUE(is_sha1_hex("0123456789abcdefABCDEF0123456789abcdef01"));
  EXPECT_FALSE(is_sha1_hex("0123456789abcdef0123456789abcdef0123456"));
  EXPECT_FALSE(is_sha1_hex("0123456789abcdef0123456789abcdef012345678"));
  EXPECT_FALSE(is_sha1_hex("g123456789abcdef0123456789abcdef01234567"));

  // No text, an array, a value that is no string and broken JSON all give no record instead of an
  // error. What passes is a flat object whose values are strings.
  EXPECT_FALSE(parse_optional_json(std::nullopt));
  EXPECT_FALSE(parse_optional_json(std::string("[]")));
  EXPECT_FALSE(parse_optional_json(std::string(R"({"a":1})")));
  EXPECT_FALSE(parse_optional_json(std::string("{")));
  auto record = parse_optional_json(std::string(R"({"libraries/a.jar":"ab","versions/x/x.json":"cd"})"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->at("libraries/a.jar"), "ab");

  for (const char* name : {"cpw.mods.modlauncher.Launcher", "net.neoforged.fml.startup.Client",
                           "net.minecraft.launchwrapper.Launch", "net.minecraftforge.bootstrap.ForgeBootstrap",
                           "cpw.mods.bootstraplauncher.BootstrapLauncher"})
    EXPECT_TRUE(is_supported_main_class(name)) << name;
  // These near misses show that a whole, case-sensitive name is needed: a bare package, a longer
  // class name and a different first letter are each refused.
  for (const char* name : {"cpw.mods.modlauncher", "cpw.mods.modlauncher.Launcher2", "net.minecraft.client.main.Main",
                           "Cpw.mods.modlauncher.Launcher", ""})
    EXPECT_FALSE(is_supported_main_class(name)) << name;

  // The key is group and name without version or classifier, so two versions of one library share
  // it. Text without a colon is its own key.
  EXPECT_EQ(library_key("org.ow2.asm:asm:9.5"), "org.ow2.asm:asm");
  EXPECT_EQ(library_key("a:b:1.0:natives-linux"), "a:b");
  EXPECT_EQ(library_key("single"), "single");
}

class InstallerArchive : public ::testing::Test {
 protected:
  // Each call writes to the same path, so a second archive in one test would replace the first.
  fs::path write_zip(const std::vector<test::ZipFile>& files) {
    const fs::path path = dir.path() / "installer.jar";
    write_bytes(path, test::zip_archive(files));
    return path;
  }
  test::TempDir dir;
};

TEST_F(InstallerArchive, ReadsOneJsonEntryOfAtMostEightMebibytes) {
  // Two quotes and the limit less two letters make an entry of exactly the limit, which must still
  // be read. big.json adds one space, which is valid JSON, so only its size can be the reason for
  // refusing it.
  const std::string exact = "\"" + std::string(kInstallerEntryLimit - 2, 'a') + "\"";
  const fs::path installer =
      write_zip({{"version.json", exact}, {"big.json", exact + " "}, {"bad.json", "{"}, {"install_profile.json", "{}"}});
  auto read = read_installer_json(installer, "version.json");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->get_ref<const std::string&>().size(), kInstallerEntryLimit - 2);
  EXPECT_EQ(read_installer_json(installer, "big.json").error().message, "Loader metadata is too large.");
  EXPECT_EQ(read_installer_json(installer, "bad.json").error().message, "Invalid loader metadata.");
  // Entries are looked up by their full name in the archive: version.json at the root does not
  // answer for data/version.json.
  EXPECT_EQ(read_installer_json(installer, "data/version.json").error().message, "Loader installer metadata is missing.");
  EXPECT_EQ(read_installer_json(dir.path() / "none.jar", "version.json").error().message, "Loader installer is missing.");
  write_bytes(dir.path() / "plain.jar", "not a zip");
  EXPECT_EQ(read_installer_json(dir.path() / "plain.jar", "version.json").error().message, "Invalid loader installer.");
}

class InstallerRun : public ::testing::Test {
 protected:
  // Lays out the folder as a run expects to find it: the installer jar, a launcher_profiles.json
  // and the game's own version files. The mode goes into the fake jar and decides whether the
  // started process succeeds, fails or hangs.
  fs::path installer_with_mode(const std::string& mode) {
    FakeInstaller fake("1.20.1", "1.20.1-forge-47.3.0", "cpw.mods.bootstraplauncher.BootstrapLauncher");
    fake.mode = mode;
    fake.add_library("net.minecraftforge:fmlloader:1.20.1-47.3.0",
                     "net/minecraftforge/fmlloader/1.20.1-47.3.0/fmlloader-1.20.1-47.3.0.jar", "loader bytes");
    const fs::path path = folder() / "installer.jar";
    write_bytes(path, fake.jar());
    write_bytes(folder() / "launcher_profiles.json", R"({"profiles":{}})");
    write_bytes(folder() / "versions/1.20.1/1.20.1.json", "{}");
    write_bytes(folder() / "versions/1.20.1/1.20.1.jar", "client");
    return path;
  }
  fs::path folder() const { return dir.path() / "loader-runtimes" / "forge-1.20.1-47.3.0"; }
  test::TempDir dir;
};

TEST_F(InstallerRun, ASuccessfulRunInstallsIntoTheFolderAndLogsItsOutput) {
  const fs::path installer = installer_with_mode("ok");
  // Planted so that the test can tell a fresh log from an appended one: its text must be gone
  // after the run.
  write_bytes(folder() / "installer.log", "old log of an earlier run\n");
  ASSERT_TRUE(run_loader_installer(VELMORA_JAVA, installer, folder()).ok());
  EXPECT_EQ(read_text(folder() / "libraries/net/minecraftforge/fmlloader/1.20.1-47.3.0/fmlloader-1.20.1-47.3.0.jar"),
            "loader bytes");
  EXPECT_TRUE(fs::exists(folder() / "versions/1.20.1-forge-47.3.0/1.20.1-forge-47.3.0.json"));
  const std::string log = read_text(folder() / "installer.log");
  EXPECT_NE(log.find("Installed 1.20.1-forge-47.3.0"), std::string::npos);
  EXPECT_EQ(log.find("old log"), std::string::npos);
}

TEST_F(InstallerRun, AFailedRunNamesItsLogWhichKeepsTheOutput) {
  const fs::path installer = installer_with_mode("fail");
  auto run = run_loader_installer(VELMORA_JAVA, installer, folder());
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "Loader installation failed. Details: " + (folder() / "installer.log").string());
  EXPECT_NE(read_text(folder() / "installer.log").find("Processor failed"), std::string::npos);
}

TEST_F(InstallerRun, AnInstallerBeyondItsTimeLimitIsKilledWithWhatItStarted) {
  const fs::path installer = installer_with_mode("hang");
  // The limit includes the start of Java. It has to be long enough for the fake to log "waiting"
  // and write child.pid, yet it is also time that this test spends in full.
  auto run = run_loader_installer(VELMORA_JAVA, installer, folder(), std::chrono::seconds(6));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "Loader installation timed out. Try again; completed files are cached.");
  EXPECT_NE(read_text(folder() / "installer.log").find("waiting"), std::string::npos);
  // The text goes straight into a /proc path below, so the file must hold the bare process number
  // without a line break.
  const std::string pid = read_text(folder() / "child.pid");
  ASSERT_FALSE(pid.empty()) << "the installer did not get to start its child within the limit";
  // The child was killed with the installer's group. The kill lands asynchronously, so on a busy
  // machine the child can still be seen running for a moment; it may then stay a zombie until init
  // reaps it.
  const auto dead = [&] {
    // The stat line reads like "1234 (java) Z ...", with the state letter after the closing
    // bracket of the name, so ") Z" finds a zombie.
    const std::string state = read_text("/proc/" + pid + "/stat");
    return state.empty() || state.find(") Z") != std::string::npos;
  };
  EXPECT_TRUE(test::wait_until(dead)) << read_text("/proc/" + pid + "/stat");
}

TEST_F(InstallerRun, AMissingJavaCannotStart) {
  const fs::path installer = installer_with_mode("ok");
  // A program that cannot be started has its own error, apart from a run that started and failed,
  // which points to the log.
  EXPECT_EQ(run_loader_installer(dir.path() / "no-java", installer, folder()).error().message,
            "Unable to start official loader installer.");
}

}  // namespace
}  // namespace velmora
