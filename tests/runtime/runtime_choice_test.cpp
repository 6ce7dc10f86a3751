// Which Java runtime and which Fabric loader a prepared client gets.

#include <gtest/gtest.h>

#include "runtime/fabric_client.h"
#include "runtime/official_java.h"
#include "support/temp_dir.h"
#include "util/versions.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(JavaReleaseMatches, ReadsTheJavaVersionLineOfTheReleaseFile) {
  test::TempDir dir;
  const fs::path java = dir / "bin" / "java";
  test::write_file(java, "");
  struct Case {
    const char* release;
    std::uint64_t major;
    bool matches;
  } cases[] = {
      {"JAVA_VERSION=\"21.0.7\"\n", 21, true},
      {"JAVA_VERSION=\"21.0.7\"\n", 17, false},
      {"IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"17.0.8\"\n", 17, true},
      {"JAVA_VERSION=\"1.8.0_51\"\n", 8, true},
      {"JAVA_VERSION=\"8.0.402\"\n", 8, true},
      {"JAVA_VERSION=\"18.0.1\"\n", 8, false},
      {"JAVA_VERSION=\"21\"\n", 21, true},
      {"JAVA_VERSION=\"210.1\"\n", 21, false},
      {"JAVA_VERSION=\"21\"\r\nOTHER=1\r\n", 21, true},
      {"JAVA_VERSION=\"17.0.8\"\r\n", 17, true},
      {"JAVA_VERSION=17.0.8\n", 17, false},
      {" JAVA_VERSION=\"17.0.8\"\n", 17, false},
      {"", 17, false},
  };
  for (const auto& c : cases) {
    test::write_file(dir / "release", c.release);
    EXPECT_EQ(java_release_matches(java, c.major), c.matches) << c.release << " for " << c.major;
  }
  fs::remove(java);
  EXPECT_FALSE(java_release_matches(java, 21));
}

TEST(FabricLoaderChoice, FirstStableSemanticVersionAtOrAboveTheMinimum) {
  auto list = [](std::vector<std::pair<std::string, bool>> loaders) {
    json::Json out = json::Json::array();
    for (const auto& [version, stable] : loaders) out.push_back({{"loader", {{"version", version}, {"stable", stable}}}});
    return out;
  };
  struct Case {
    json::Json loaders;
    const char* minecraft;
    const char* chosen;  // null: none qualifies
  } cases[] = {
      {list({{"0.19.6", false}, {"0.19.4", true}, {"0.19.5", true}, {"0.20.0", true}}), "26.1", "0.19.5"},
      {list({{"0.14.0", true}}), "1.21.4", "0.14.0"},
      {list({{"0.13.9", true}, {"0.14.0-beta.1", true}, {"0.16.10", true}}), "1.21.4", "0.16.10"},
      {list({{"0.15.0", true}}), "26", "0.15.0"},
      {list({{"0.18.0", true}}), "26.1.2", nullptr},
      {list({{"latest", true}, {"0.16", true}, {"00.16.0", true}, {"0.16.1+build.7", true}}), "1.20.1", "0.16.1+build.7"},
      {list({{"0.16.0", false}}), "1.20.1", nullptr},
      {json::Json::object(), "1.20.1", nullptr},
      {json::Json::parse(R"([{"loader":{"version":"0.16.0","stable":"true"}},{"loader":{"version":"0.15.0","stable":true}}])"),
       "1.20.1", "0.15.0"},
  };
  for (const auto& c : cases) {
    auto chosen = select_fabric_loader(c.loaders, c.minecraft);
    if (c.chosen) {
      ASSERT_TRUE(chosen.ok()) << c.loaders.dump();
      EXPECT_EQ(*chosen, c.chosen);
    } else {
      EXPECT_EQ(chosen.error().message, "A compatible stable Fabric loader is unavailable.") << c.loaders.dump();
    }
  }
}

TEST(SemanticVersions, PrecedenceIncludesPreReleasesAndIgnoresBuilds) {
  auto cmp = [](const char* a, const char* b) {
    return compare_semantic_versions(*parse_semantic_version(a), *parse_semantic_version(b));
  };
  EXPECT_LT(cmp("1.0.0-alpha", "1.0.0-alpha.1"), 0);
  EXPECT_LT(cmp("1.0.0-alpha.1", "1.0.0-alpha.beta"), 0);
  EXPECT_LT(cmp("1.0.0-beta.2", "1.0.0-beta.11"), 0);
  EXPECT_LT(cmp("1.0.0-rc.1", "1.0.0"), 0);
  EXPECT_LT(cmp("0.9.99", "0.10.0"), 0);
  EXPECT_EQ(cmp("1.0.0+a", "1.0.0+b"), 0);
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "a.b.c", "1.0.0-a..b"})
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
}

}  // namespace
}  // namespace velmora
