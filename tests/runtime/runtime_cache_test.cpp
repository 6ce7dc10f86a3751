#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "instances/log_text.h"
#include "runtime/runtime_cache.h"
#include "support/temp_dir.h"
#include "util/hashing.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedDistribution, KeepsItsExactBytesAndContent) {
  const auto manifest = embedded_manifest_bytes();
  ASSERT_TRUE(manifest.ends_with("}\r\n"));
  EXPECT_EQ(manifest.find('\n'), manifest.size() - 1) << "one line of compact JSON";
  EXPECT_EQ(distribution_release_id(), "release-" + sha256_hex(manifest).substr(0, 16));
  const auto pinned = embedded_pinned_releases_bytes();
  EXPECT_EQ(pinned.size(), 1120u);
  EXPECT_TRUE(pinned.starts_with("{\r\n  \"versions\": [\r\n    \"26.3\",\r\n"));
  EXPECT_TRUE(pinned.ends_with("\"1.7.10\"\r\n  ]\r\n}\r\n"));

  const auto releases = pinned_official_releases();
  ASSERT_EQ(releases.size(), 76u);
  EXPECT_EQ(releases.front(), "26.3");
  EXPECT_EQ(releases.back(), "1.7.10");
  const auto& m = embedded_manifest();
  EXPECT_EQ(m.schema, 1);
  EXPECT_EQ(m.loaders.size(), 76u);
  EXPECT_EQ(m.loaders["1.20.1"]["forge"], "1.20.1-47.4.28");
  EXPECT_EQ(m.loaders["26.1"]["neoforge"], "26.1.0.19-beta");
  EXPECT_TRUE(m.loaders["1.13.1"].empty());
  EXPECT_EQ(m.groups.at("java21").files.size(), 338u);
  EXPECT_EQ(m.groups.at("java25").files.size(), 320u);
  EXPECT_EQ(m.groups.at("common").files.size(), 3u);
  EXPECT_EQ(m.groups.at("native").files.size(), 116u);
}

TEST(DistributionRecords, ReadStrictly) {
  EXPECT_TRUE(read_client_catalog_text(R"({"versions":[{"version":"1","directory":"d","extra":[1]}]})"));
  EXPECT_FALSE(read_client_catalog_text(R"({"versions":[{"version":"1"}]})"));
  EXPECT_FALSE(read_client_catalog_text(R"({"versions":[],"versions":[]})"));
  EXPECT_EQ(read_client_catalog_text("5").error().message, "invalid type: integer `5`, expected struct Catalog");
  const std::string file = R"({"sha256":"a","size":1,"files":[{"path":"p","size":SIZE,"sha256":"b"}]})";
  auto package_with = [&](std::string size) {
    std::string text = R"({"schema":1,"catalog":[],"fabric":null,"loaders":[],"groups":{"g":)" + file + "}}";
    return read_distribution_manifest(text.replace(text.find("SIZE"), 4, size));
  };
  EXPECT_TRUE(package_with("18446744073709551615"));
  EXPECT_FALSE(package_with("-1"));
  EXPECT_FALSE(package_with("1.5"));
  EXPECT_FALSE(read_distribution_manifest(R"({"schema":256,"catalog":1,"fabric":1,"loaders":1,"groups":{}})"));
  EXPECT_FALSE(read_bundle_text(R"({"modFile":"m","sha256":"s","versions":{"1":{"java":"j","dependencies":[]},"1":{"java":"j","dependencies":[]}}})"));
}

// The process-wide release folder is set once per process; each test starts from an empty cell.
TEST(RuntimeCacheStartUp, SeedsTheReleaseFolderOnceAndRewritesOnlyWhatDiffers) {
  test::TempDir data;
  reset_runtime_cache_for_tests();
  ASSERT_TRUE(init_runtime_cache(data.path()));
  const fs::path release = data / "runtimes" / distribution_release_id();
  EXPECT_EQ(runtimes_dir(), release);
  const auto& m = embedded_manifest();
  EXPECT_EQ(test::read_file(release / "catalog.json"), json::to_compact(m.catalog));
  EXPECT_TRUE(test::read_file(release / "catalog.json").starts_with(R"({"versions":[{"directory":"native-26.3","version":"26.3"})"));
  EXPECT_EQ(test::read_file(release / "fabric-support.json"), json::to_compact(m.fabric));
  EXPECT_EQ(test::read_file(release / "loader-catalog.json"), json::to_compact(m.loaders));

  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const char* name : {"catalog.json", "fabric-support.json", "loader-catalog.json"}) fs::last_write_time(release / name, old);
  EXPECT_EQ(init_runtime_cache(data.path()).error().message, "Runtime cache is already initialized.");
  for (const char* name : {"catalog.json", "fabric-support.json", "loader-catalog.json"})
    EXPECT_EQ(fs::last_write_time(release / name), old) << name;

  test::write_file(release / "loader-catalog.json", "{}");
  test::write_file(release / "catalog.json", json::to_pretty(m.catalog));
  EXPECT_FALSE(init_runtime_cache(data.path()));
  EXPECT_EQ(test::read_file(release / "loader-catalog.json"), "{}");
  EXPECT_EQ(test::read_file(release / "catalog.json"), json::to_compact(m.catalog));
  for (const char* broken : {"[]", "", "{broken"}) {
    test::write_file(release / "loader-catalog.json", broken);
    EXPECT_FALSE(init_runtime_cache(data.path()));
    EXPECT_EQ(test::read_file(release / "loader-catalog.json"), json::to_compact(m.loaders)) << broken;
  }
  EXPECT_EQ(runtimes_dir(), release);
}

TEST(RuntimeCacheStartUp, ReleaseFolderThatCannotBeCreatedIsNamed) {
  test::TempDir data;
  test::write_file(data / "runtimes", "a file where the folder belongs");
  reset_runtime_cache_for_tests();
  auto started = init_runtime_cache(data.path());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "Unable to create runtime cache: " +
                                         (data / "runtimes" / distribution_release_id()).string() +
                                         " cannot be created: " + io_error_text(ENOTDIR) + ".");
}

// The cache's folders hold this user's state like the rest of the data folder: private to the user.
TEST(RuntimeCacheStartUp, CacheFoldersArePrivate) {
  test::TempDir data;
  reset_runtime_cache_for_tests();
  ASSERT_TRUE(init_runtime_cache(data.path()));
  for (const auto& folder : {data / "runtimes", data / "runtimes" / distribution_release_id()}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  reset_runtime_cache_for_tests();
}

class ReleaseFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& m = embedded_manifest();
    test::write_file(cache / "catalog.json", json::to_compact(m.catalog));
    test::write_file(cache / "fabric-support.json", json::to_compact(m.fabric));
  }
  test::TempDir data;
  fs::path cache = data / "runtimes" / distribution_release_id();
};

TEST_F(ReleaseFolder, CatalogueAddsThePinnedReleasesAndRefusesRepeats) {
  auto catalog = read_client_catalog(cache);
  ASSERT_TRUE(catalog);
  ASSERT_EQ(catalog->versions.size(), 76u);
  EXPECT_EQ(catalog->versions[5], (CatalogEntry{"1.21.11", "native-1.21.11"}));
  EXPECT_EQ(catalog->versions[6], (CatalogEntry{"1.21.10", "vanilla-1.21.10"}));
  EXPECT_EQ(catalog->versions[75], (CatalogEntry{"1.7.10", "vanilla-1.7.10"}));

  test::write_file(cache / "catalog.json", R"({"versions":[{"version":"1.20.1","directory":"mine"}]})");
  catalog = read_client_catalog(cache);
  EXPECT_EQ(catalog->versions[0], (CatalogEntry{"1.20.1", "mine"}));
  EXPECT_EQ(catalog->versions.size(), 76u);
  test::write_file(cache / "catalog.json", R"({"versions":[{"version":"26.3","directory":"a"},{"version":"26.3","directory":"b"}]})");
  EXPECT_EQ(read_client_catalog(cache).error().message, "Invalid client catalog entry.");
  test::write_file(cache / "catalog.json", R"({"versions":[{"version":"../x","directory":"a"}]})");
  EXPECT_EQ(read_client_catalog(cache).error().message, "Invalid client catalog entry.");
  test::write_file(cache / "catalog.json", R"({"versions":{}})");
  EXPECT_EQ(read_client_catalog(cache).error().message, "Invalid client catalog.");
  fs::remove(cache / "catalog.json");
  EXPECT_EQ(read_client_catalog(cache).error().message, "Client catalog is missing.");
}

TEST_F(ReleaseFolder, DistributionOffersRuntimesByVersionAndKind) {
  struct Case {
    const char* version;
    const char* kind;
    bool offered;
  } cases[] = {
      {"1.21.11", "native", true},   {"26.3", "native", false},  {"26.3", "fabric", true},
      {"1.20.1", "fabric", false},   {"1.20.1", "fabric-standalone", true}, {"1.8.1", "forge", true},
      {"9.9", "vanilla", false},     {"1.21.11", "other", false},
  };
  for (const auto& c : cases) EXPECT_EQ(distribution_offers_runtime(cache, c.version, c.kind), c.offered) << c.version << " " << c.kind;
  EXPECT_FALSE(distribution_offers_runtime(data / "runtimes", "1.21.11", "native"));
  EXPECT_EQ(native_client_runtime(cache, "1.20.1").error().message, "Native client build not available yet.");
  EXPECT_EQ(native_client_runtime(cache, "9.9").error().message, "No native build is available for this version.");
  EXPECT_EQ(official_java_folder(cache), data / "runtimes" / "official-java");
}

TEST_F(ReleaseFolder, RelativePathsStayInsideTheirFolder) {
  test::write_file(cache / "a" / "b.jar", "x");
  test::write_file(data / "outside.jar", "x");
  fs::create_directory_symlink(data.path(), cache / "escape");
  EXPECT_EQ(*validate_runtime_folder(cache, "a/b.jar"), fs::canonical(cache / "a" / "b.jar"));
  EXPECT_TRUE(validate_runtime_folder(cache, "a/./b.jar"));
  EXPECT_TRUE(validate_runtime_folder(cache, "a//b.jar"));
  for (const char* bad : {"", "../outside.jar", "a/../a/b.jar", "./a/b.jar", "/etc/passwd", "C:/x", "a\\..\\..\\outside.jar"})
    EXPECT_EQ(validate_runtime_folder(cache, bad).error().message, "Invalid runtime path.") << bad;
  EXPECT_EQ(validate_runtime_folder(cache, "escape/outside.jar").error().message, "Runtime path leaves its folder.");
  EXPECT_EQ(validate_runtime_folder(cache, "a/none.jar").error().message, "Missing runtime file: a/none.jar");
}

}  // namespace
}  // namespace velmora
