// Preparing clients from the official metadata without starting them: bad documents and files
// from the services, damaged cached documents, the Java runtime's links, the Fabric loader choice.
// Each failure answers its text, leaves no partial file and keeps the version cache usable.

#include <gtest/gtest.h>

#include "content/required_projects.h"
#include "runtime/client_build.h"
#include "runtime/minecraft_client.h"
#include "runtime/runtime_hosts.h"
#include "launch_support.h"
#include "support/official_fakes.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::read_file;

// Prepares clients from a fake of the official services that offers version 1.20.1 and one Fabric
// loader for it. modern keeps that version's document, so a test can copy it, change one part,
// publish the copy under the same version and see how the launcher answers.
class ClientPreparationTest : public test::DistributionFixture {
 protected:
  // The base must be set up first, as the official fakes are built on its runtime service.
  // publish() comes last, so that the answers include the version and the loaders added before it.
  void SetUp() override {
    DistributionFixture::SetUp();
    official = std::make_unique<test::OfficialFakes>(runtime, VELMORA_JAVA, VELMORA_TEST_JAVA_DIR);
    modern = official->add_modern_version("1.20.1");
    official->add_fabric_loaders("1.20.1", {{"0.16.10", true}});
    official->publish();
  }

  // Runs two steps in order: the packages of the client build, then the loader runtime, which is
  // given the release folder they were installed in. A failure of the first ends the call with its
  // error.
  Result<LoaderLaunchPlan> prepare(const std::string& runtime_kind = "vanilla") {
    Profile profile = default_profile();
    profile.id = "alpha";
    profile.version = "1.20.1";
    profile.runtime = runtime_kind;
    if (auto packages = prepare_client_build(profile, default_settings(), nullptr, "https://api.velmora.eu"); !packages)
      return packages.error();
    return prepare_loader_runtime(ClientPreparation{data(), release(), profile, 5, nullptr, installed_launch_content()});
  }
  // Folds both outcomes into one string, so a single comparison covers success and failure and a
  // mismatch prints the real text.
  std::string prepare_error(const std::string& runtime_kind = "vanilla") {
    auto plan = prepare(runtime_kind);
    return plan ? "prepared" : plan.error().message;
  }
  fs::path cache() const { return data() / "minecraft-runtimes/1.20.1"; }

  // No staging file anywhere below the data folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(data())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".download") || name.ends_with(".tmp")) out.push_back(entry.path().string());
    }
    return out;
  }

  std::unique_ptr<test::OfficialFakes> official;
  Json modern;
};

TEST_F(ClientPreparationTest, BadDocumentsAndFilesFailWithTheirTextAndTheCacheStaysUsable) {
  // Changes the download entry of the first library in a copy, so no case sees the change of
  // another. The served file stays the same: with size lowered by one it is a byte longer than
  // declared, with size raised by one it is a byte too short.
  auto with_library = [&](const std::function<void(Json&)>& change) {
    Json document = modern;
    change(document["libraries"][0]["downloads"]["artifact"]);
    return document.dump();
  };
  // serve runs when its case is reached, not when the table is built, so each case replaces the
  // served document just before its own attempt.
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* error;
  } cases[] = {
      {"a library one byte longer than declared",
       [&] { official->replace_version("1.20.1", with_library([](Json& a) { a["size"] = a["size"].get<int>() - 1; })); },
       "Runtime file exceeded its declared size."},
      {"a library one byte shorter than declared",
       [&] { official->replace_version("1.20.1", with_library([](Json& a) { a["size"] = a["size"].get<int>() + 1; })); },
       "Runtime file integrity check failed."},
      {"a wrong library digest",
       [&] { official->replace_version("1.20.1", with_library([](Json& a) { a["sha1"] = std::string(40, '0'); })); },
       "Runtime file integrity check failed."},
      {"a library path leaving its folder",
       [&] { official->replace_version("1.20.1", with_library([](Json& a) { a["path"] = "com/../../../escape.jar"; })); },
       "Invalid runtime file path."},
      {"a library on a foreign host",
       [&] { official->replace_version("1.20.1", with_library([](Json& a) { a["url"] = "https://example.com/a.jar"; })); },
       "Runtime downloads must use official Minecraft or loader HTTPS servers."},
      {"a library on another port",
       [&] {
         // The host is an accepted one and only the port differs, so this shows that the port is
         // checked along with the host name.
         official->replace_version("1.20.1", with_library([](Json& a) {
           a["url"] = "https://libraries.minecraft.net:8443/com/mojang/logging/1.1.1/logging-1.1.1.jar";
         }));
       },
       "Runtime downloads must use official Minecraft or loader HTTPS servers."},
      {"a metadata document of 8 MiB and one byte",
       [&] { official->replace_version("1.20.1", std::string(8'388'609, ' ')); }, "Runtime response is too large."},
      {"a metadata document nested deeper than 128",
       [&] { official->replace_version("1.20.1", std::string(129, '[') + std::string(129, ']')); },
       "Invalid Minecraft manifest."},
      {"a metadata document whose digest differs",
       [&] { official->replace_version("1.20.1", modern.dump(), std::string(40, 'a')); },
       "Minecraft manifest integrity check failed."},
      {"metadata that runs a program on errors",
       [&] {
         Json document = modern;
         document["arguments"]["jvm"].push_back("-XX:OnError=/bin/sh -c id");
         official->replace_version("1.20.1", document.dump());
       },
       "The game's metadata asks for the Java option -XX:OnError, which the launcher does not allow."},
  };
  for (const auto& c : cases) {
    c.serve();
    fs::remove(cache() / "minecraft.json");  // a stored document is kept; each case brings a new one
    EXPECT_EQ(prepare_error(), c.error) << c.name;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(fs::exists(data() / "escape.jar"));
  }
  // The digest of the manifest entry in capitals matches, and the cache takes the good document.
  std::string digest = sha1_hex(modern.dump());
  // toupper is undefined for a negative char, hence the cast to unsigned char first.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  official->replace_version("1.20.1", modern.dump(), digest);
  // The last case may have left its refused document in the cache; with it gone the good one has
  // to be fetched.
  fs::remove(cache() / "minecraft.json");
  ASSERT_EQ(prepare_error(), "prepared");
}

TEST_F(ClientPreparationTest, ARedirectIsAFailingAnswer) {
  // The target is itself an official host, so it is the status that makes the answer fail, not the
  // address.
  test::FakeReply moved;
  moved.status = 302;
  moved.headers = {{"Location", "https://piston-meta.mojang.com/v1/elsewhere.json"}};
  runtime.serve(runtime_hosts::kVersionMeta, "/mc/game/version_manifest_v2.json", moved, "");
  EXPECT_EQ(prepare_error(), "Runtime download failed (HTTP 302).");
  official->publish();
  EXPECT_EQ(prepare_error(), "prepared");
}

TEST_F(ClientPreparationTest, DamagedCachedDocumentsAreFetchedOnceMore) {
  ASSERT_EQ(prepare_error("fabric-standalone"), "prepared");
  const fs::path fabric_cache = data() / "fabric-runtimes/1.20.1";
  const fs::path java_manifest = data() / "runtimes/official-java/java-runtime-gamma/manifest.json";
  // Text that breaks off in the middle does not parse, so these three stored documents must be
  // recognised as unusable and fetched again.
  for (const auto& damaged : {fabric_cache / "minecraft.json", fabric_cache / "fabric.json", java_manifest})
    test::write_file(damaged, "{\"truncated\":");
  test::write_file(data() / "runtimes/official-java/java-runtime-gamma/bin/java", "damaged");
  // Forgets the requests of the first run, so the count below covers the repair alone: one fetch
  // of the version list is enough even though several documents are damaged.
  runtime.service(test::RuntimeService::official).clear_requests();
  ASSERT_EQ(prepare_error("fabric-standalone"), "prepared");
  EXPECT_TRUE(json::Json::parse(read_file(fabric_cache / "minecraft.json"))["id"] == "1.20.1");
  EXPECT_EQ(json::Json::parse(read_file(fabric_cache / "fabric.json"))["mainClass"],
            "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_TRUE(json::Json::parse(read_file(java_manifest))["files"].is_object());
  EXPECT_EQ(runtime.service(test::RuntimeService::official).count("GET", runtime_hosts::kVersionMeta,
                                                                    "/mc/game/version_manifest_v2.json"),
            1u);

  // A stored document of another version is replaced the same way.
  test::write_file(cache() / "minecraft.json", R"({"id":"1.19.4"})");
  // This document parses well, so it is the id that gives it away: 1.19.4 where 1.20.1 is
  // expected. The vanilla kind keeps its own cache folder, apart from the Fabric one damaged
  // above.
  ASSERT_EQ(prepare_error(), "prepared");
  EXPECT_EQ(json::Json::parse(read_file(cache() / "minecraft.json"))["id"], "1.20.1");
}

TEST_F(ClientPreparationTest, JavaRuntimeLinksMustStayInsideTheirFolder) {
  // extra is added to the files of the fake Java runtime. In the third case, judged by name alone,
  // up/../x is x inside the folder. But up is a link to the folder itself, so escape would really
  // lie there and its target ../x would leave it.
  struct Case {
    const char* name;
    Json extra;
    const char* error;
  } cases[] = {
      {"a link out of the folder", {{"bin/escape", {{"type", "link"}, {"target", "../../../../etc"}}}},
       "The official Java runtime holds a link that leaves its folder."},
      {"an absolute link", {{"bin/escape", {{"type", "link"}, {"target", "/etc/passwd"}}}},
       "The official Java runtime holds a link that leaves its folder."},
      {"a link below another link",
       {{"up", {{"type", "link"}, {"target", "."}}}, {"up/escape", {{"type", "link"}, {"target", "../x"}}}},
       "The official Java runtime holds a link that leaves its folder."},
      {"an unknown entry", {{"bin/pipe", {{"type", "fifo"}}}}, "Unsupported entry in the official Java runtime."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new component name for each case keeps files stored by an earlier case out of the next
    // one.
    const std::string component = "java-runtime-case" + std::to_string(n++);
    official->add_java_component(component, "JAVA_VERSION=\"17.0.8\"\n", c.extra);
    Json document = modern;
    document["javaVersion"]["component"] = component;
    official->replace_version("1.20.1", document.dump());
    fs::remove(cache() / "minecraft.json");
    EXPECT_EQ(prepare_error(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(data() / "runtimes/official-java" / component / "bin/escape")) << c.name;
  }
}

TEST_F(ClientPreparationTest, NoStableFabricLoaderIsRefusedAndNothingIsStored) {
  // The newer loader is flagged as not stable. 0.13.0 is flagged stable and is refused as well, so
  // the flag alone does not make a loader acceptable.
  official->add_fabric_loaders("1.20.1", {{"0.17.0", false}, {"0.13.0", true}});
  EXPECT_EQ(prepare_error("fabric-standalone"), "A compatible stable Fabric loader is unavailable.");
  EXPECT_FALSE(fs::exists(data() / "fabric-runtimes/1.20.1/fabric.json"));
  official->add_fabric_loaders("1.20.1", {{"0.16.10", true}});
  EXPECT_EQ(prepare_error("fabric-standalone"), "prepared");
}

TEST_F(ClientPreparationTest, KindsNotOfferedAreRefusedBeforeAnyRequest) {
  const auto before = runtime.request_count();
  EXPECT_EQ(prepare_error("neoforge"), "NeoForge is unavailable for Minecraft 1.20.1. Refresh the runtime list.");
  EXPECT_EQ(runtime.request_count(), before);
  EXPECT_FALSE(fs::exists(cache()));
}

}  // namespace
}  // namespace velmora
