/*
 * Pins the reasons for which inspect_mod_metadata turns a mod away and the version rules beneath
 * them. The first three tests take the parts one at a time: names of client-specific mods,
 * bracketed version ranges, and Fabric requirements given as JSON. The larger table then puts
 * whole archives, built in memory, through the full inspection for a profile's runtime, where the
 * order of the checks decides which reason is reported.
 */
#include "imports/mod_metadata.h"

#include <gtest/gtest.h>

#include "imports/import_fixtures.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::fabric_jar;
using test::forge_jar;
using test::neoforge_jar;
using test::profile_of;
using test::zip_archive;

std::string reason(std::string_view path, const std::string& jar, const Profile& profile) {
  // An empty result means that nothing speaks against the mod. It is spelled out so that a table
  // row can hold one expected string.
  return inspect_mod_metadata(path, jar, profile).value_or("accepted");
}

TEST(ModMetadata, ClientSpecificNames) {
  // Case is ignored, the hyphen is optional and the name may sit inside a longer path.
  for (std::string_view name : {"mods/LabyMod-Addon.jar", "mods/laby-mod.jar", "NoRisk", "no-risk", "LUNARCLIENT", "lunar-client",
                                "dawnclient", "dawn-client", "oneclient", "one-client", "mods/velmora-fix.jar"})
    EXPECT_TRUE(is_client_specific_mod(name)) << name;
  // Half of a two-part name isn't enough: lunar or dawn without client is left alone.
  for (std::string_view name : {"mods/sodium.jar", "lunar", "mods/one.jar", "dawn"}) EXPECT_FALSE(is_client_specific_mod(name)) << name;
}

TEST(ModMetadata, MavenRanges) {
  // A bare version means that version alone, so 1.20.1 doesn't admit 1.20.2. Missing parts aren't
  // filled with zeros: (1.20,1.20.1] excludes 1.20 but admits 1.20.0, which ranks above it. An
  // empty bound is open, spaces round the range are ignored, and * is no wildcard here, unlike in
  // Fabric requirements. A bound with a part that isn't a number spoils the range, so [1.x,2)
  // doesn't admit 1.5.
  struct Case {
    std::string range, version;
    bool holds;
  } cases[] = {
      {"[1.20,1.21)", "1.20", true},     {"[1.20,1.21)", "1.20.6", true},  {"[1.20,1.21)", "1.21", false},
      {"[1.20,1.21)", "1.19.4", false},  {"[1.20.1]", "1.20.1", true},     {"[1.20.1]", "1.20.2", false},
      {"[1.20,)", "1.20", true},         {"[1.20,)", "1.99", true},        {"1.20.1", "1.20.1", true},
      {"1.20.1", "1.20.2", false},       {"*", "1.20.1", false},           {"(1.20,1.20.1]", "1.20", false},
      {"(1.20,1.20.1]", "1.20.0", true}, {"(1.20,1.20.1]", "1.20.1", true}, {"[1.20,1.21)", "1.21-pre1", false},
      {"[1.20,1.21),[1.22,)", "1.22", false}, {" [1.20,1.21) ", "1.20.4", true}, {"(,1.20)", "1.19", true},
      {"[1.20,1.21)", "+1.20.+1", true}, {"[1.x,2)", "1.5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_range_contains(c.range, c.version), c.holds) << c.range << " " << c.version;
}

TEST(ModMetadata, FabricRequirements) {
  // Spaces join comparators that must both hold, while an array needs just one match. After > or
  // <= the version is compared to the precision given: for >1.20, version 1.20.6 counts as 1.20
  // and fails while 1.21 passes, and for the same reason <=1.20 admits 1.20.6. Without an
  // operator, 1.20 doesn't stretch to 1.20.1. The snapshot 24w14a satisfies * but not >=1.20.
  struct Case {
    std::string requirement;  // JSON
    std::string version;
    bool holds;
  } cases[] = {
      {R"("1.20")", "1.20.1", false},
      {R"("~1.20")", "1.20.1", true},
      {R"("1.20.x")", "1.20.1", true},
      {R"("*")", "24w14a", true},
      {R"("1.20.1")", "1.20.1", true},
      {R"(">=1.20.1- <1.21-")", "1.20.4", true},
      {R"(">=1.20.1- <1.21-")", "1.21", false},
      {R"([">=1.21", "1.20.1"])", "1.20.1", true},
      {R"([">=1.21"])", "1.20.1", false},
      {R"(">=1.20")", "24w14a", false},
      {R"("^1.20")", "1.21", true},
      {R"("~1.20.1")", "1.20.5", true},
      {R"("~1.20.1")", "1.21", false},
      {R"(">1.20")", "1.20.6", false},
      {R"(">1.20")", "1.21", true},
      {R"("<=1.20")", "1.20.6", true},
      {R"("1.x")", "1.21.4", true},
      {R"("=1.20")", "1.20.3", true},
      {R"(">=1.20 <1.20.2")", "1.20.1", true},
      {R"("nonsense")", "1.20.1", false},
      {"5", "1.20.1", false},
      {R"({"a":1})", "1.20.1", false},
  };
  // The text is parsed first, so a row can hold an array, a number or an object as well as a
  // string. The result is dereferenced unchecked, so each requirement has to be valid JSON, which
  // is why even nonsense is quoted.
  for (const auto& c : cases)
    EXPECT_EQ(fabric_version_matches(*json::parse_value(c.requirement), c.version), c.holds) << c.requirement << " " << c.version;
}

TEST(ModMetadata, ReasonsForEachLoader) {
  const auto fabric = profile_of("1.20.1", "fabric");
  const auto standalone = profile_of("1.20.1", "fabric-standalone");
  const auto forge = profile_of("1.20.1", "forge");
  const auto neoforge = profile_of("1.20.1", "neoforge");
  const auto vanilla = profile_of("1.20.1", "vanilla");
  // A readable archive without loader metadata: enough for vanilla and native, too little for
  // forge.
  const std::string plain = zip_archive({{"a.class", "x"}});
  // The same text goes into both the Forge and the NeoForge jar, so where their results differ the
  // archive's layout decides, not the content. Its range holds for the 1.20.1 profiles.
  const std::string toml_ok = "[[mods]]\nmodId=\"ok\"\n[[dependencies.ok]]\nmodId=\"minecraft\"\nversionRange=\"[1.20,1.21)\"\n";
  // The rows also fix the order of the checks. A client-specific file name is reported first, so
  // it doesn't matter that the bytes beside it aren't a zip. Where mcmod.info sits next to a
  // broken mods.toml, mcmod.info is the one judged for 1.12.2. The row with 100,000 nested arrays
  // has to end in an error and not exhaust the stack.
  struct Case {
    // jar holds the archive's bytes, so no row needs a file on disk.
    std::string path, jar;
    // In the 1.12.2 rows an mcversion of 1.12 is refused, while an empty one or an unfilled
    // ${mcversion} placeholder says nothing about the version and is accepted.
    Profile profile;
    // The text is compared whole. A dependency without versionRange leaves the requirement empty,
    // so that message ends in a space.
    std::string expected;
  } cases[] = {
      {"mods/NoRisk-Client.jar", "not a zip", fabric, "client-specific mod"},
      {"mods/a.jar", "not a zip", vanilla, "invalid mod archive"},
      {"mods/a.jar", plain, vanilla, "accepted"},
      {"mods/a.jar", plain, profile_of("1.20.1", "native"), "accepted"},
      {"mods/a.jar", forge_jar(toml_ok), fabric, "not a Fabric mod"},
      {"mods/a.jar", forge_jar(toml_ok), neoforge, "not a neoforge mod"},
      {"mods/a.jar", neoforge_jar(toml_ok), neoforge, "accepted"},
      {"mods/a.jar", forge_jar(toml_ok), forge, "accepted"},
      {"mods/a.jar", plain, forge, "not a forge mod"},
      {"mods/a.jar", fabric_jar("{"), fabric, "invalid Fabric metadata"},
      {"mods/a.jar", fabric_jar(std::string(100000, '[') + std::string(100000, ']')), fabric, "invalid Fabric metadata"},
      {"mods/a.jar", fabric_jar(R"({"id":"lunarclient-core"})"), fabric, "client-specific mod"},
      {"mods/a.jar", fabric_jar(R"({"id":"x","depends":{"norisk-api":"*"}})"), standalone, "requires an excluded client-specific mod"},
      {"mods/a.jar", fabric_jar(R"({"id":"x","environment":"server"})"), fabric, "server-only mod"},
      {"mods/a.jar", fabric_jar(R"({"id":"x","environment":"SERVER"})"), fabric, "accepted"},
      {"mods/a.jar", fabric_jar(R"({"id":"x","depends":{"minecraft":"1.20"}})"), fabric, "Minecraft version requirement \"1.20\""},
      {"mods/a.jar", fabric_jar(R"({"id":"x","depends":{"minecraft":[">=1.21", "1.19"]}})"), fabric,
       "Minecraft version requirement [\">=1.21\",\"1.19\"]"},
      {"mods/a.jar", fabric_jar(R"({"id":"x","depends":{"minecraft":"~1.20"}})"), fabric, "accepted"},
      {"mods/a.jar", fabric_jar(R"({"id":"x","depends":{"fabricloader":">=0.14"}})"), fabric, "accepted"},
      {"mods/a.jar", forge_jar("[[dependencies.x]]\nmodId=\"minecraft\"\n"), forge, "Minecraft version requirement "},
      {"mods/a.jar", forge_jar("[[dependencies.x]]\nmodId=\"minecraft\"\nversionRange=\"[1.21,)\"\n"), forge,
       "Minecraft version requirement [1.21,)"},
      {"mods/a.jar", forge_jar("[[dependencies.x]]\nmodId=\"lunarclient\"\ntype=\"optional\"\n"), forge,
       "requires an excluded client-specific mod"},
      {"mods/a.jar", forge_jar("[[mods]]\nmodId=\"labymod\"\n"), forge, "client-specific mod"},
      {"mods/a.jar", forge_jar("this is = not toml ["), forge, "invalid mod metadata"},
      {"mods/a.jar", forge_jar("a=\"\xFF\"\n"), forge, "invalid mod metadata"},
      {"mods/a.jar", zip_archive({{"mcmod.info", R"([{"modid":"x","mcversion":"1.12"}])"}, {"META-INF/mods.toml", "bad ["}}),
       profile_of("1.12.2", "forge"), "Minecraft version requirement 1.12"},
      {"mods/a.jar", zip_archive({{"mcmod.info", R"({"modList":[{"modid":"x","mcversion":"${mcversion}"}]})"}}),
       profile_of("1.12.2", "forge"), "accepted"},
      {"mods/a.jar", zip_archive({{"mcmod.info", R"([{"modid":"x","mcversion":""}])"}}), profile_of("1.12.2", "forge"), "accepted"},
      {"mods/a.jar", zip_archive({{"mcmod.info", R"([{"modid":"x","mcversion":"1.12.2"}])"}}), profile_of("1.12.2", "forge"), "accepted"},
      {"mods/a.jar", zip_archive({{"mcmod.info", R"({"mods":[]})"}}), profile_of("1.12.2", "forge"), "invalid Forge metadata"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(c.path, c.jar, c.profile), c.expected) << c.path << " " << c.profile.runtime;
}

TEST(ModMetadata, MetadataIsReadOnlyToTwoMebibytes) {
  const auto fabric = profile_of("1.20.1", "fabric");
  // The JSON is complete and valid, so size alone causes the refusal: the padding is 2 x 1,048,576
  // = 2,097,152 bytes, and the 19 bytes round it go past the limit.
  const std::string padded = R"({"id":"x","pad":")" + std::string(2097152, 'a') + R"("})";
  EXPECT_EQ(reason("mods/a.jar", fabric_jar(padded), fabric), "invalid Fabric metadata");
}

}  // namespace
}  // namespace velmora
