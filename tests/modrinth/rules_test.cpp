/*
 * Covers the rules that decide whether Modrinth content may go into an instance: content type
 * against runtime, the form of ids and download addresses, the lock on an instance's content, and
 * the match between a release and an instance. The tables use an empty error string for "accepted"
 * and compare whole messages, so rewording a message breaks them. The last part runs the
 * open-project command with an opener that records its targets, to see which addresses reach it.
 */
#include <gtest/gtest.h>

#include "modrinth/commands.h"
#include "modrinth/compatibility.h"
#include "core/launch_content.h"
#include "modrinth/content_rules.h"
#include "modrinth/lookups.h"
#include "modrinth_fixture.h"
#include "core/core_environment.h"

namespace velmora {
namespace {

TEST(ContentRules, TypesRuntimesAndShaderLoaders) {
  EXPECT_EQ(parse_content_type("resourcepack"), ContentType::resourcepack);
  // Names must match exactly: a capital, a plural or a leading space gives no type at all.
  for (const char* none : {"", "Mod", "mods", "plugin", " mod"}) EXPECT_FALSE(parse_content_type(none)) << none;

  struct Case {
    const char* type;
    const char* runtime;
    const char* error;
  };
  // Mods, modpacks and shaders need a modding runtime, while data packs and resource packs also
  // pass on native and vanilla. Runtime names are case-sensitive, so "Fabric" is refused like a
  // runtime without a loader.
  const Case cases[] = {
      {"mod", "fabric", ""},          {"modpack", "fabric-standalone", ""}, {"shader", "forge", ""},
      {"mod", "neoforge", ""},        {"datapack", "native", ""},           {"resourcepack", "vanilla", ""},
      {"mod", "native", "Choose a Fabric, Forge or NeoForge instance for mods and shaders."},
      {"shader", "vanilla", "Choose a Fabric, Forge or NeoForge instance for mods and shaders."},
      {"modpack", "Fabric", "Choose a Fabric, Forge or NeoForge instance for mods and shaders."},
      {"plugin", "fabric", "This content type is not supported."},
      {"", "fabric", "This content type is not supported."},
  };
  for (const auto& c : cases) {
    auto status = check_content_type_supported(c.type, c.runtime);
    EXPECT_EQ(status ? "" : status.error().message, c.error) << c.type << " on " << c.runtime;
  }
  // One shader loader in the list is enough, and canvas counts as one. "Iris" does not, because
  // case matters here too.
  EXPECT_TRUE(has_shader_loader({"minecraft", "canvas"}));
  EXPECT_FALSE(has_shader_loader({"Iris", "fabric"}));
}

TEST(ContentRules, ModrinthIdsAndDownloadAddresses) {
  // 64 characters is the longest id accepted, and 65 fails. The last bad id is a single letter
  // outside ASCII, written as its two UTF-8 bytes.
  EXPECT_TRUE(is_modrinth_id(std::string(64, 'a')));
  EXPECT_TRUE(is_modrinth_id("Ab-9_z"));
  for (std::string bad : {std::string(65, 'a'), std::string(), std::string("a.b"), std::string("a/b"),
                          std::string("a b"), std::string("\xc3\xa4")})
    EXPECT_FALSE(is_modrinth_id(bad)) << bad;

  struct Case {
    const char* url;
    const char* error;
  };
  // There are two kinds of refusal. Text that is not a complete URL is invalid, while a
  // well-formed address is turned down for where it points or how it is written. Port 443 passes
  // because it is the HTTPS default. User info, a fragment and a host in capitals all fail, even
  // though the host is otherwise right.
  const Case cases[] = {
      {"https://cdn.modrinth.com/data/AANobbMI/versions/x/sodium.jar", ""},
      {"https://cdn.modrinth.com:443/data/x.png", ""},
      {"https://cdn.modrinth.com:8443/data/x.png", "The download must come from Modrinth's HTTPS CDN."},
      {"http://cdn.modrinth.com/data/x.png", "The download must come from Modrinth's HTTPS CDN."},
      {"https://user@cdn.modrinth.com/data/x.png", "The download must come from Modrinth's HTTPS CDN."},
      {"https://user:pw@cdn.modrinth.com/data/x.png", "The download must come from Modrinth's HTTPS CDN."},
      {"https://cdn.modrinth.com.evil.test/x.png", "The download must come from Modrinth's HTTPS CDN."},
      {"https://evil.test/cdn.modrinth.com/x.png", "The download must come from Modrinth's HTTPS CDN."},
      {"https://CDN.modrinth.com/x.png", "The download must come from Modrinth's HTTPS CDN."},
      {"https://cdn.modrinth.com/x.png#top", "The download must come from Modrinth's HTTPS CDN."},
      {"not a url", "Invalid Modrinth download URL."},
      {"", "Invalid Modrinth download URL."},
      {"cdn.modrinth.com/x.png", "Invalid Modrinth download URL."},
  };
  for (const auto& c : cases) {
    auto status = check_modrinth_download_url(c.url);
    EXPECT_EQ(status ? "" : status.error().message, c.error) << c.url;
  }
}

TEST(ContentRules, ContentLockExcludesASecondHolder) {
  test::TempDir dir;
  // The first lock must still be held when the second is tried. Both attempts come from one
  // process, so the lock has to exclude holders within it as well.
  auto first = lock_instance_content(dir.path());
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(std::filesystem::exists(dir / ".velmora-content.lock"));
  auto second = lock_instance_content(dir.path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "Another launcher is changing this instance's content.");
  first->unlock();
  EXPECT_TRUE(lock_instance_content(dir.path()).ok());
  // A folder that doesn't exist gets its own message, so it can't be mistaken for a lock held
  // elsewhere.
  EXPECT_EQ(lock_instance_content(dir / "missing").error().message, "Unable to lock content management.");
}

Profile profile(std::string version, std::string runtime) {
  Profile p;
  p.id = "i";
  p.version = std::move(version);
  p.runtime = std::move(runtime);
  return p;
}

TEST(ReleaseCompatibility, VerdictsInTheirOrder) {
  // Gives the error text, or an empty string if the release fits. The release belongs to project
  // "P" by default, the id of the project built here, so a call has to pass another id to test a
  // foreign release.
  auto verdict = [](std::string type, std::vector<std::string> games, std::vector<std::string> loaders,
                    const Profile& instance, std::string release_project = "P") {
    Project project{"P", "T", std::move(type), std::nullopt};
    Version release;
    release.project_id = std::move(release_project);
    release.game_versions = std::move(games);
    release.loaders = std::move(loaders);
    auto status = check_release_compatibility(project, release, instance);
    return status ? std::string() : status.error().message;
  };
  const auto fabric = profile("1.21.11", "fabric-standalone");
  EXPECT_EQ(verdict("mod", {"1.21.10"}, {"fabric"}, fabric), "No compatible release for Minecraft 1.21.11.");
  // A release of another project gets the same message as one for another game version.
  EXPECT_EQ(verdict("mod", {"1.21.11"}, {"fabric"}, fabric, "Q"), "No compatible release for Minecraft 1.21.11.");
  // One matching loader suffices, so the extra quilt does no harm. Both fabric and
  // fabric-standalone accept the fabric tag, and neoforge finds nothing in the list.
  EXPECT_EQ(verdict("mod", {"1.21.11"}, {"fabric", "quilt"}, fabric), "");
  EXPECT_EQ(verdict("mod", {"1.21.11"}, {"fabric", "quilt"}, profile("1.21.11", "fabric")), "");
  EXPECT_EQ(verdict("mod", {"1.21.11"}, {"fabric", "quilt"}, profile("1.21.11", "neoforge")),
            "This release requires a different loader (neoforge required).");
  // Shader releases are matched by shader loader, not by the instance's forge, but the instance
  // still needs a modding runtime, as the vanilla case shows.
  EXPECT_EQ(verdict("shader", {"1.21.11"}, {"iris"}, profile("1.21.11", "forge")), "");
  EXPECT_EQ(verdict("shader", {"1.21.11"}, {"minecraft"}, profile("1.21.11", "forge")),
            "This release is not a compatible shader pack.");
  EXPECT_EQ(verdict("shader", {"1.21.11"}, {"iris"}, profile("1.21.11", "vanilla")),
            "Choose a Fabric, Forge or NeoForge instance for mods and shaders.");
  // These two types look for a fixed tag, minecraft or datapack, instead of the instance's loader.
  // A data pack tagged fabric therefore fails even on a fabric instance.
  EXPECT_EQ(verdict("resourcepack", {"1.21.11"}, {"minecraft"}, profile("1.21.11", "native")), "");
  EXPECT_EQ(verdict("resourcepack", {"1.21.11"}, {"iris"}, profile("1.21.11", "native")),
            "This release requires a different loader (minecraft required).");
  EXPECT_EQ(verdict("datapack", {"1.21.11"}, {"fabric"}, fabric), "This release requires a different loader (datapack required).");
  // Game versions are compared as plain text: 1.21 doesn't cover 1.21.0, and a trailing space is
  // enough to miss.
  EXPECT_EQ(verdict("datapack", {"1.21"}, {"datapack"}, profile("1.21.0", "vanilla")), "No compatible release for Minecraft 1.21.0.");
  EXPECT_EQ(verdict("datapack", {"1.21.11 "}, {"datapack"}, profile("1.21.11", "vanilla")), "No compatible release for Minecraft 1.21.11.");
  // The unsupported type is what gets reported, although the paper tag doesn't match this instance
  // either.
  EXPECT_EQ(verdict("plugin", {"1.21.11"}, {"paper"}, fabric), "This content type is not supported.");
}

// Gives the command a CoreEnvironment whose open call notes the target and then fails if asked to.
// The target is noted first, so failed attempts also appear in opened.
class OpenProject : public test::ModrinthFixture {
 protected:
  OpenProject() {
    auto env = std::make_shared<CoreEnvironment>();
    // Reads fail through this at the time of the call, which lets a test switch failure on after a
    // successful open.
    env->open = [this](std::string_view target) -> Status {
      opened.emplace_back(target);
      if (fail) return error_from_message("no opener");
      return {};
    };
    states.put(env);
  }
  std::vector<std::string> opened;
  bool fail = false;
};

TEST_F(OpenProject, OpensOnlyValidIdsOnTheWebsite) {
  EXPECT_EQ(text(run(modrinth_open_project_command, "modrinth_open_project", {{"projectId", "sodium"}})), "null");
  EXPECT_EQ(opened, std::vector<std::string>{"https://modrinth.com/project/sodium"});
  for (const char* bad : {"a/b", "a.b", "", "x y"})
    EXPECT_EQ(text(run(modrinth_open_project_command, "modrinth_open_project", {{"projectId", bad}})), "Invalid Modrinth project.");
  // Still one entry, so the bad ids were refused before the opener was called.
  EXPECT_EQ(opened.size(), 1u);
  fail = true;
  // The opener's own text, "no opener", is replaced by a fixed message.
  EXPECT_EQ(text(run(modrinth_open_project_command, "modrinth_open_project", {{"projectId", "sodium"}})), "Unable to open Modrinth.");
}

}  // namespace
}  // namespace velmora
