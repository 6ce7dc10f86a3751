// A "fabric" instance's launch through launch_instance with the real JVM, whose bundled Velmora
// Mod requires a Modrinth project at an exact version number: the first launch installs it
// (with its own dependency) from the Modrinth fake, later launches find it in the content index
// without asking Modrinth, and a failed look-up ends the launch leaving the instance as it was.

#include <gtest/gtest.h>

#include "content/content_index.h"
#include "content/required_projects.h"
#include "launch_fixture.h"
#include "modrinth/content_manager.h"
#include "support/modrinth_fake.h"
#include "support/official_fakes.h"
#include "util/hashing.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::read_file;

constexpr const char* kApiId = "P7dR8mSH";
constexpr const char* kClothId = "9s6osm5g";

std::string fabric_jar(const std::string& mod_id) {
  return test::zip_archive({{"fabric.mod.json", R"({"schemaVersion":1,"id":")" + mod_id + R"(","version":"1.0.0"})"}});
}

class RequiredProjectsLaunchTest : public test::LaunchFixture {
 protected:
  void SetUp() override {
    DistributionFixture::SetUp();
    official = std::make_unique<test::OfficialFakes>(runtime, VELMORA_JAVA, VELMORA_TEST_JAVA_DIR);
    official->add_modern_version("1.21.11", "java-runtime-delta", 21);
    official->add_fabric_loaders("1.21.11", {{"0.16.10", true}});
    official->publish();
    publish_projects();
    require("0.141.6+1.21.11");

    Settings settings = default_settings();
    Profile profile = test::native_profile("delta");
    profile.version = "1.21.11";
    profile.runtime = "fabric";
    settings.profiles = {profile};
    settings.activeProfile = "delta";
    settings.postLaunchAction = "stay";
    start(std::move(settings));
    // What set-up registers besides the fixture's states.
    managed_states().put(content_manager_new());
  }
  void TearDown() override {
    if (fs::exists(instance())) test::write_file(instance() / "stop", "");
    LaunchFixture::TearDown();
  }

  // Fabric API (required by the bundle) in several releases, one needing Cloth Config.
  void publish_projects() {
    modrinth.add_project(test::modrinth_project(kApiId, "fabric-api", "Fabric API", "mod"));
    modrinth.add_project(test::modrinth_project(kClothId, "cloth-config", "Cloth Config API", "mod"));
    const json::Json needs_cloth = json::Json::array(
        {{{"version_id", nullptr}, {"project_id", kClothId}, {"file_name", nullptr}, {"dependency_type", "required"}}});
    auto release = [&](const std::string& id, const std::string& project, const std::string& number,
                       const std::string& date, const std::vector<std::string>& loaders, const std::string& file,
                       json::Json dependencies = json::Json::array()) {
      const test::ModrinthFile served{file, fabric_jar(id), true};
      modrinth.add_release(test::modrinth_version(id, project, number, date, {"1.21.11"}, loaders, {served},
                                                  std::move(dependencies)),
                           {served});
    };
    // A newer release, and one of the required number that does not suit a Fabric instance.
    release("apiNewer", kApiId, "0.142.0+1.21.11", "2026-03-01T00:00:00Z", {"fabric"}, "fabric-api-0.142.0.jar");
    release("apiQuilt", kApiId, "0.141.6+1.21.11", "2026-02-01T00:00:00Z", {"quilt"}, "fabric-api-quilt.jar");
    release("apiWanted", kApiId, "0.141.6+1.21.11", "2026-01-01T00:00:00Z", {"fabric", "quilt"},
            "fabric-api-0.141.6.jar", needs_cloth);
    release("clothOne", kClothId, "19.0.147+fabric", "2026-01-02T00:00:00Z", {"fabric"}, "cloth-config-19.0.147.jar");
  }

  // This release's bundle for 1.21.11, requiring Fabric API at `version_number`.
  void require(const std::string& version_number) {
    test::write_file(release() / "fabric-support.json",
                     R"({"modFile":"fabric/velmora-mod.jar","sha256":")" + sha256_hex("mod bytes") +
                         R"(","versions":{"1.21.11":{"java":"native-1.21.11/java/bin/java.exe","dependencies":[)"
                         R"({"projectId":"fabric-api","versionNumber":")" +
                         version_number + R"("}]}}})");
  }

  fs::path instance() const { return data() / "instances" / "delta"; }
  std::string launch_log() const {
    const auto log = instance() / "launcher.log";
    return fs::exists(log) ? read_file(log) : "";
  }
  std::size_t cdn_requests() const {
    std::size_t n = 0;
    for (const auto& r : const_cast<test::ModrinthFake&>(modrinth).https().requests()) n += r.host == "cdn.modrinth.com";
    return n;
  }
  // Every file below the instance folder with its bytes; the lock files are not content.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(instance())) {
      const auto name = item.path().filename().string();
      if (name == ".velmora-content.lock" || name == ".velmora-instance.lock") continue;
      files[fs::relative(item.path(), instance()).string()] = item.is_regular_file() ? read_file(item.path()) : "<folder>";
    }
    return files;
  }
  std::string failed_launch() {
    auto answer = launch("delta");
    return answer.ok() ? "launched" : answer.error().message;
  }

  test::ModrinthFake modrinth;
  std::unique_ptr<test::OfficialFakes> official;
};

TEST_F(RequiredProjectsLaunchTest, FirstLaunchInstallsTheRequiredReleaseAndLaterLaunchesAskNothing) {
  auto answer = launch("delta");
  ASSERT_TRUE(answer.ok()) << answer.error().message << "\n" << launch_log();

  // The release with the exact number that suits the instance, and what it needs.
  EXPECT_EQ(read_file(instance() / "mods/fabric-api-0.141.6.jar"), fabric_jar("apiWanted"));
  EXPECT_EQ(read_file(instance() / "mods/cloth-config-19.0.147.jar"), fabric_jar("clothOne"));
  EXPECT_EQ(read_file(instance() / "mods/velmora-mod.jar"), "mod bytes");
  auto index = load_content_index(instance());
  ASSERT_TRUE(index) << index.error().message;
  ASSERT_EQ(index->entries.size(), 2u);
  for (const auto& entry : index->entries) {
    EXPECT_TRUE(entry.enabled) << entry.projectId;
    EXPECT_TRUE(entry.isProtected) << entry.projectId;
    if (entry.projectId == kApiId) {
      EXPECT_EQ(entry.versionNumber, "0.141.6+1.21.11");
      EXPECT_EQ(entry.sourceId, "fabric-api");
      EXPECT_EQ(entry.dependsOn, std::vector<std::string>{kClothId});
    } else {
      EXPECT_EQ(entry.projectId, kClothId);
      EXPECT_EQ(entry.sourceId, "");
    }
  }
  const auto lists = modrinth.requests(std::string("/v2/project/") + kApiId + "/version");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].param("game_versions"), R"(["1.21.11"])");
  const auto stages_seen = stages();
  EXPECT_NE(std::find(stages_seen.begin(), stages_seen.end(), "dependencies"), stages_seen.end());

  // The next launches recognise the installed project from the index alone.
  stop_game("delta");
  const auto api = modrinth.api_count();
  const auto cdn = cdn_requests();
  ASSERT_TRUE(launch("delta").ok()) << launch_log();
  stop_game("delta");
  ASSERT_TRUE(launch("delta").ok()) << launch_log();
  EXPECT_EQ(modrinth.api_count(), api);
  EXPECT_EQ(cdn_requests(), cdn);

  // The user disabling it stops the launch before anything is downloaded or reinstalled.
  stop_game("delta");
  fs::rename(instance() / "mods/fabric-api-0.141.6.jar", instance() / "mods/fabric-api-0.141.6.jar.disabled");
  for (auto& entry : index->entries)
    if (entry.projectId == kApiId) entry.enabled = false;
  ASSERT_TRUE(save_content_index(instance(), *index));
  EXPECT_EQ(failed_launch(), "Fabric API is disabled. Enable it in Mods & more before starting Velmora.");
  EXPECT_EQ(modrinth.api_count(), api);
}

TEST_F(RequiredProjectsLaunchTest, AFailedLookupEndsTheLaunchAndLeavesTheInstanceAsItWas) {
  test::write_file(instance() / "config/options.txt", "fov:90");
  test::write_file(instance() / "velmora-content.json", R"({"entries":[],"removed_dependencies":[]})");
  const auto before = snapshot();

  require("0.999.0+1.21.11");
  EXPECT_EQ(failed_launch(), "Required Fabric API version 0.999.0+1.21.11 is not available for 1.21.11.");
  EXPECT_EQ(snapshot(), before);

  require("0.141.6+1.21.11");
  modrinth.fault("/v2/project/fabric-api", test::FakeReply::json(R"({"error":"unavailable"})", 503));
  EXPECT_EQ(failed_launch(), "Modrinth request failed (HTTP 503).");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(cdn_requests(), 0u);
  EXPECT_EQ(progress_events().back()["stage"], "error");

  // Once Modrinth answers again the same instance launches.
  modrinth.restore("/v2/project/fabric-api");
  ASSERT_TRUE(launch("delta").ok()) << launch_log();
  EXPECT_TRUE(fs::exists(instance() / "mods/fabric-api-0.141.6.jar"));
}

}  // namespace
}  // namespace velmora
