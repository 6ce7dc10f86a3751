/*
 * Exercises the record descriptions that turn structs into JSON and back. The write tests compare
 * whole texts, which fixes member names, their order and the treatment of absent values. The read
 * tests take the same structs from objects, where members go by name, and from arrays, where they
 * go by position. The error tests fix the messages and which problem is reported when a text has
 * more than one.
 */
#include "util/json_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "community/saved_skin.h"
#include "content/installed.h"
#include "content/world_pack.h"
#include "imports/discovered_instance.h"
#include "instances/crash_record.h"
#include "modrinth/category.h"
#include "runtime/distribution_records.h"
#include "services/track.h"

namespace velmora {
namespace {

// Leaves dependency, protected, overrides and updateAvailable at their defaults, so the write
// tests also show how untouched members come out. Tests change their own copy.
Installed sample_installed() {
  Installed entry;
  entry.projectId = "AANobbMI";
  entry.title = "Sodium";
  entry.versionId = "v1";
  entry.versionNumber = "0.6.0";
  entry.filename = "sodium.jar";
  entry.enabled = true;
  entry.sha512 = "abc";
  entry.projectType = "mod";
  entry.iconUrl = "";
  entry.sourceId = "modrinth";
  entry.dependsOn = {"P7dR8mSH"};
  return entry;
}

// A record with a single key, as the sign-in configuration has.
struct OneKey {
  std::string clientId;
};
const json::Record<OneKey>& one_key_record() {
  // Built on first use and kept for the rest of the run, so the returned reference stays valid.
  static const json::Record<OneKey> record("Config", {json::field("clientId", &OneKey::clientId)});
  return record;
}

// The two kinds of emptiness differ: an absent updateAvailable drops its key, while an empty list
// is still written as []. An empty text such as iconUrl is written too.
TEST(RecordWrite, InstalledLeavesOutAnAbsentUpdateAndKeepsEmptyLists) {
  Installed entry = sample_installed();
  EXPECT_EQ(json::to_compact(installed_record().write(entry)),
            R"({"projectId":"AANobbMI","title":"Sodium","versionId":"v1","versionNumber":"0.6.0",)"
            R"("filename":"sodium.jar","enabled":true,"dependency":false,"sha512":"abc","projectType":"mod",)"
            R"("iconUrl":"","sourceId":"modrinth","protected":false,"dependsOn":["P7dR8mSH"],"overrides":[]})");

  // With a value set, updateAvailable appears as the last key, after overrides. Clearing dependsOn
  // at the same time shows that an empty list stays on one line in the pretty form, while a filled
  // one is spread out.
  entry.updateAvailable = "v2";
  entry.dependsOn.clear();
  entry.overrides = {{"config/a.toml", "ff"}};
  EXPECT_EQ(json::to_pretty(installed_record().write(entry)),
            "{\n"
            "  \"projectId\": \"AANobbMI\",\n"
            "  \"title\": \"Sodium\",\n"
            "  \"versionId\": \"v1\",\n"
            "  \"versionNumber\": \"0.6.0\",\n"
            "  \"filename\": \"sodium.jar\",\n"
            "  \"enabled\": true,\n"
            "  \"dependency\": false,\n"
            "  \"sha512\": \"abc\",\n"
            "  \"projectType\": \"mod\",\n"
            "  \"iconUrl\": \"\",\n"
            "  \"sourceId\": \"modrinth\",\n"
            "  \"protected\": false,\n"
            "  \"dependsOn\": [],\n"
            "  \"overrides\": [\n"
            "    {\n"
            "      \"path\": \"config/a.toml\",\n"
            "      \"sha512\": \"ff\"\n"
            "    }\n"
            "  ],\n"
            "  \"updateAvailable\": \"v2\"\n"
            "}");

  // Looks only at the end of the text: the empty list, the update and the closing brace must
  // follow each other exactly.
  entry.overrides.clear();
  const std::string pretty = json::to_pretty(installed_record().write(entry));
  EXPECT_NE(pretty.find("\n  \"overrides\": [],\n  \"updateAvailable\": \"v2\"\n}"), std::string::npos) << pretty;
}

// Writing and reading must be inverses in both layouts: the pretty text is read back without an
// update, the compact one with an update and two overrides.
TEST(RecordWrite, WrittenRecordsReadBack) {
  Installed entry = sample_installed();
  auto plain = installed_record().read_text(json::to_pretty(installed_record().write(entry)));
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  EXPECT_EQ(*plain, entry);
  entry.updateAvailable = "v2";
  entry.overrides = {{"a", "b"}, {"c", "d"}};
  auto full = installed_record().read_text(json::to_compact(installed_record().write(entry)));
  ASSERT_TRUE(full.ok()) << full.error().message;
  EXPECT_EQ(*full, entry);

  // The struct is filled by position, and five different values make a swapped pair of members
  // visible. This record uses snake_case keys, unlike the installed entry.
  const std::vector<RemovedDependency> removed = {{"p", "s", "t", "v", "1.0"}};
  EXPECT_EQ(json::to_compact(removed_dependency_record().write_list(removed)),
            R"([{"project_id":"p","source_id":"s","title":"t","version_id":"v","version_number":"1.0"}])");
  auto again = removed_dependency_record().read_list_text(json::to_pretty(removed_dependency_record().write_list(removed)));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, removed);
}

TEST(RecordWrite, NullsAndNumbers) {
  // An exit code that is not there is written as null, whereas the installed entry's absent update
  // loses its key. Which of the two happens is up to the record.
  CrashRecord crash{42, "survival", std::nullopt, "Out of memory."};
  EXPECT_EQ(write_crash_record(crash), R"({"id":42,"instanceId":"survival","exitCode":null,"message":"Out of memory."})");
  // Inverting zero sets all 128 bits, giving 2^128 - 1. The id must come out with every digit, as
  // a bare number and not as a string or a rounded float. The message checks that quotes are
  // escaped.
  CrashRecord big{~static_cast<unsigned __int128>(0), "x", -1073741819, "Crashed \"hard\"."};
  EXPECT_EQ(write_crash_records({crash, big}),
            R"([{"id":42,"instanceId":"survival","exitCode":null,"message":"Out of memory."},)"
            R"({"id":340282366920938463463374607431768211455,"instanceId":"x","exitCode":-1073741819,)"
            R"("message":"Crashed \"hard\"."}])");
  EXPECT_EQ(write_crash_records({}), "[]");

  // JSON has no spelling for NaN, so the duration is written as null. Reading does not mirror
  // this: DecodeErrors expects a null duration to be refused, so such a track does not read back.
  // The byte count is the largest unsigned 64-bit number and must keep all its digits.
  Track track{"t1", "Calm", "00", 18446744073709551615ull, std::nan(""), "https://example.invalid/t1.ogg"};
  EXPECT_EQ(json::to_compact(track_record().write(track)),
            R"({"id":"t1","title":"Calm","sha256":"00","bytes":18446744073709551615,"duration":null,)"
            R"("url":"https://example.invalid/t1.ogg"})");
  track.duration = 183.5;
  // The comma in the searched text proves that the number ends after 183.5, without further
  // digits.
  EXPECT_NE(json::to_compact(track_record().write(track)).find("\"duration\":183.5,"), std::string::npos);

  DiscoveredInstance found{"/games/pack", "Pack", std::nullopt, "fabric", "prism"};
  EXPECT_EQ(json::to_compact(discovered_instance_record().write(found)),
            R"({"path":"/games/pack","name":"Pack","version":null,"runtime":"fabric","client":"prism"})");

  // Written as projectType, although reading takes project_type, as ObjectAndArrayForms shows; a
  // written category is therefore not in the form that test reads.
  Category category{"adventure", "categories", "mod"};
  EXPECT_EQ(json::to_compact(category_record().write(category)),
            R"({"name":"adventure","header":"categories","projectType":"mod"})");
}

TEST(RecordRead, ObjectAndArrayForms) {
  // Members may come in any order. An unknown key is skipped, even when it appears twice; only a
  // repeated known member is an error.
  auto skin = saved_skin_record().read_text(R"({"variant":"slim","id":"s1","extra":[1,2],"extra":0,"name":"Red"})");
  ASSERT_TRUE(skin.ok()) << skin.error().message;
  EXPECT_EQ(*skin, (SavedSkin{"s1", "Red", "slim"}));
  // In the array form the position decides, in the record's own order: id, name, variant.
  EXPECT_EQ(*saved_skin_record().read_text(R"(["s1","Red","slim"])"), (SavedSkin{"s1", "Red", "slim"}));
  EXPECT_EQ(*file_record().read_text(R"(["a.jar", 18446744073709551615, "ff"])"),
            (File{"a.jar", 18446744073709551615ull, "ff"}));
  EXPECT_EQ(*world_pack_record().read_text(R"({"project":"p","filename":"f.zip","sha512":"s"})"),
            (WorldPack{"p", "f.zip", "s"}));
  EXPECT_EQ(*catalog_entry_record().read_text(R"({"version":"1.21.11","directory":"1.21.11"})"),
            (CatalogEntry{"1.21.11", "1.21.11"}));
  // Reads from an already parsed value instead of a text; the result is the same kind of record.
  EXPECT_EQ(*bundle_dependency_record().read(json::Json::parse(R"({"projectId":"fabric-api","versionNumber":"1"})")),
            (BundleDependency{"fabric-api", "1"}));

  // The Modrinth service spells the category's type its own way.
  EXPECT_EQ(*category_record().read_text(R"({"name":"a","header":"h","project_type":"mod","icon":"<svg/>"})"),
            (Category{"a", "h", "mod"}));

  // The one optional member may be absent or null, in both forms.
  auto found = discovered_instance_record().read_text(R"({"path":"p","name":"n","runtime":null,"client":"c"})");
  // The text has no version and a null runtime, and both end up empty.
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_FALSE(found->version.has_value());
  EXPECT_FALSE(found->runtime.has_value());
  // Fourteen of the fifteen members in record order, with only the last, updateAvailable, left
  // off. The override inside is in array form as well, so nested records accept both forms too.
  const std::string fourteen = R"(["p","t","v","1","f",true,false,"s","mod","","m",false,[],[["a","b"]]])";
  auto entry = installed_record().read_text(fourteen);
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(entry->overrides, (std::vector<PackOverride>{{"a", "b"}}));
  EXPECT_FALSE(entry->updateAvailable.has_value());
}

TEST(RecordRead, DecodeErrors) {
  // Holds the expected message first and the one produced second; the table is filled by running
  // each read while it is built.
  struct Case {
    std::string error;
    std::string actual;
  };
  // Generic because each record gives a result of its own type. A read that wrongly succeeds
  // yields "(read)", which matches none of the expected messages, so the case fails instead of
  // asking a good result for its error.
  auto fails = [](const auto& result) { return result.ok() ? std::string("(read)") : result.error().message; };
  // Wrong kinds are "invalid type", and a number of the right kind outside the range is "invalid
  // value": 4.0 is the first for u64, -1 the second. For arrays the items are checked in turn, so
  // the sixth item 1 is reported as no boolean although the array is also too short. Syntax errors
  // beat both: the text that repeats path and lacks its closing brace reports the missing end at
  // column 20, not the duplicate.
  const Case cases[] = {
      {"duplicate field `path`", fails(pack_override_record().read_text(R"({"path":"a","sha512":"b","path":"c"})"))},
      {"duplicate field `path`",
       fails(installed_record().read_text(R"(["p","t","v","1","f",true,false,"s","mod","","m",false,[],)"
                                          R"([{"path":"a","sha512":"b","path":"a"}]])"))},
      {"missing field `sha512`", fails(pack_override_record().read_text(R"({"path":"a"})"))},
      {"missing field `directory`", fails(catalog_entry_record().read_text(R"({"version":"1","Directory":"x"})"))},
      {"missing field `projectId`", fails(bundle_dependency_record().read_text("{}"))},
      {"invalid length 1, expected struct File with 3 elements", fails(file_record().read_text(R"(["a"])"))},
      {"invalid length 4, expected fewer elements in array", fails(file_record().read_text(R"(["a",1,"b","c"])"))},
      {"invalid length 0, expected struct Config with 1 element", fails(one_key_record().read_text("[]"))},
      {"invalid length 2, expected fewer elements in array", fails(one_key_record().read_text(R"(["a","b"])"))},
      // Only the first eight members of an installed entry are required.
      {"invalid length 7, expected struct Installed with 15 elements",
       fails(installed_record().read_text(R"(["p","t","v","1","f",true,false])"))},
      {"invalid length 1, expected struct Dependency with 2 elements", fails(bundle_dependency_record().read_text(R"(["a"])"))},
      {"invalid type: integer `5`, expected struct Track", fails(track_record().read_text("5"))},
      {"invalid type: string \"x\", expected struct SavedSkin", fails(saved_skin_record().read_text(R"("x")"))},
      {"invalid type: null, expected struct WorldPack", fails(world_pack_record().read_text("null"))},
      {"invalid type: string \"5\", expected u64", fails(file_record().read_text(R"({"path":"a","size":"5","sha256":"b"})"))},
      {"invalid value: integer `-1`, expected u64", fails(file_record().read_text(R"({"path":"a","size":-1,"sha256":"b"})"))},
      {"invalid type: floating point `4.0`, expected u64",
       fails(track_record().read_text(R"({"id":"a","title":"b","sha256":"c","bytes":4.0,"duration":1,"url":"u"})"))},
      {"invalid type: null, expected f64",
       fails(track_record().read_text(R"({"id":"a","title":"b","sha256":"c","bytes":4,"duration":null,"url":"u"})"))},
      {"invalid type: null, expected a string", fails(saved_skin_record().read_text(R"({"id":null,"name":"n","variant":"v"})"))},
      {"invalid type: integer `1`, expected a boolean",
       fails(installed_record().read_text(R"(["p","t","v","1","f",1])"))},
      {"invalid type: map, expected a sequence",
       fails(installed_record().read_text(R"(["p","t","v","1","f",true,false,"s","mod","","m",false,{}])"))},
      // The first problem in the text wins.
      {"invalid type: integer `5`, expected a string", fails(pack_override_record().read_text(R"({"sha512":5,"path":[]})"))},
      // Syntax errors come first, with their place.
      {"expected value at line 2 column 10", fails(saved_skin_record().read_text("{\"id\": \"a\",\n \"name\": }"))},
      {"EOF while parsing an object at line 1 column 20", fails(pack_override_record().read_text(R"({"path":"a","path":1)"))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.error);
}

TEST(RecordRead, ListsFailWhole) {
  // One list may mix both forms, since each element is read on its own.
  auto two = saved_skin_record().read_list_text(R"([{"id":"a","name":"A","variant":"classic"},["b","B","slim"]])");
  ASSERT_TRUE(two.ok()) << two.error().message;
  EXPECT_EQ(two->size(), 2u);
  EXPECT_TRUE(saved_skin_record().read_list_text("[]")->empty());

  // The first entry is complete and the second has only projectId, so the good one is not returned
  // either. The message names title, the next member in record order, but not which element
  // failed.
  auto bad = installed_record().read_list_text(
      R"([["p","t","v","1","f",true,false,"s","mod","","m",false,[],[]],)"
      R"({"projectId":"q"}])");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "missing field `title`");

  // An object is refused even though it holds a list; nothing is unwrapped.
  auto not_list = track_record().read_list_text(R"({"tracks":[]})");
  ASSERT_FALSE(not_list.ok());
  EXPECT_EQ(not_list.error().message, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace velmora
