/*
 * Feeds JSON text to the Modrinth record readers and checks which shapes they accept and what they
 * yield. Saved answers cover the usual case, then short literals probe one departure at a time,
 * such as a null, a missing key or a number out of range. Projects, versions, files and
 * dependencies can each be read from an object or from an array with the fields in order. The
 * category writer and the newest-first sort are checked as well.
 */
#include "modrinth/records.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

// The text must be valid JSON, because the result is dereferenced without a check.
json::Json parse(std::string_view text) { return *json::parse_value(text); }

std::string fixture(const char* name) {
  return test::read_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/modrinth/data" / name);
}

TEST(ModrinthRecords, AnswersShapedLikeTheServicesAreRead) {
  auto project = read_project(parse(fixture("project.json")));
  ASSERT_TRUE(project.ok()) << project.error().message;
  EXPECT_EQ(project->id, "AANobbMI");
  EXPECT_EQ(project->project_type, "mod");
  EXPECT_TRUE(project->icon_url.has_value());

  auto versions = read_version_list(parse(fixture("versions.json")));
  ASSERT_TRUE(versions.ok()) << versions.error().message;
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ((*versions)[0].files[0].size, 1043657u);
  EXPECT_EQ((*versions)[0].files[0].hashes.count("sha512"), 1u);
  EXPECT_EQ((*versions)[0].dependencies[0].project_id, "P7dR8mSH");
  EXPECT_FALSE((*versions)[0].dependencies[0].version_id.has_value());

  auto categories = read_category_list(parse(fixture("categories.json")));
  ASSERT_TRUE(categories.ok()) << categories.error().message;
  EXPECT_EQ(categories->size(), 7u);

  auto search = parse(fixture("search.json"));
  EXPECT_EQ(search["hits"].size(), 2u);
}

TEST(ModrinthRecords, ProjectForms) {
  // The forms without an icon must all equal this record: icon_url missing, icon_url null, a
  // three-element array, and an object with unknown keys mixed in.
  const Project plain{"p", "T", "mod", std::nullopt};
  EXPECT_EQ(*read_project(parse(R"({"id":"p","title":"T","project_type":"mod"})")), plain);
  EXPECT_EQ(*read_project(parse(R"({"id":"p","title":"T","project_type":"mod","icon_url":null})")), plain);
  EXPECT_EQ(*read_project(parse(R"(["p","T","mod"])")), plain);
  EXPECT_EQ(read_project(parse(R"(["p","T","mod","i"])"))->icon_url, "i");
  EXPECT_EQ(*read_project(parse(R"({"id":"p","x":{"a":[1,2]},"title":"T","n":5.5,"project_type":"mod","l":[]})")),
            plain);

  // The array form takes three or four elements, so five and two both fail. Key names are
  // case-sensitive, which leaves Project_Type unrecognised and the type missing, and a number is
  // not converted to a string.
  for (const char* bad : {R"(["p","T","mod","i","extra"])", R"(["p","T"])", R"({"id":"p","title":"T","Project_Type":"mod"})",
                          R"({"id":"p","title":"T","project_type":5})", R"("p")", "null", "true"})
    EXPECT_FALSE(read_project(parse(bad)).ok()) << bad;
}

TEST(ModrinthRecords, CategoryTypeKeys) {
  const Category c{"a", "h", "mod"};
  EXPECT_EQ(*read_category(parse(R"({"name":"a","header":"h","projectType":"mod"})")), c);
  EXPECT_EQ(*read_category(parse(R"({"name":"a","header":"h","project_type":"mod","icon":"<svg/>"})")), c);
  // Either spelling of the key will do, but both together are refused even when their values
  // agree, and so is having neither.
  EXPECT_FALSE(read_category(parse(R"({"name":"a","header":"h","projectType":"mod","project_type":"mod"})")).ok());
  EXPECT_FALSE(read_category(parse(R"({"name":"a","header":"h"})")).ok());

  // Writing always uses projectType, whichever spelling was read. The quote inside the name must
  // be escaped, or the text would not read back to the same record.
  const std::string written = write_category(Category{"c\"1", "Head", "shader"});
  EXPECT_EQ(written, R"({"name":"c\"1","header":"Head","projectType":"shader"})");
  EXPECT_EQ(*read_category(parse(written)), (Category{"c\"1", "Head", "shader"}));
  EXPECT_EQ(write_category_list({c, c}), "[" + write_category(c) + "," + write_category(c) + "]");
  EXPECT_EQ(write_category_list({}), "[]");
}

// Wraps one file's JSON in an otherwise complete version, so a failed read can only be due to the
// file.
std::string version_with_file(std::string_view file) {
  return R"({"id":"v","project_id":"p","name":"n","version_number":"1","date_published":"d",)"
         R"("game_versions":["1.20.1"],"loaders":["fabric"],"files":[)" +
         std::string(file) + "]}";
}

TEST(ModrinthRecords, VersionAndFileStrictness) {
  // This size is 2^64 - 1, the largest unsigned 64-bit value, and it must arrive without being
  // rounded through a double. The table below holds the next number up, which is refused.
  auto v = read_version(parse(version_with_file(R"({"url":"u","filename":"f","size":18446744073709551615,"primary":true,"hashes":{"sha1":"a"}})")));
  ASSERT_TRUE(v.ok()) << v.error().message;
  EXPECT_TRUE(v->dependencies.empty());
  EXPECT_EQ(v->files[0].size, 18446744073709551615ull);

  struct Case {
    const char* file;
    bool reads;
  };
  // A size has to be written as a non-negative whole number: 1e3 equals 1000 but is refused for
  // its exponent form. The hashes object may be empty but not absent, and its values must be
  // strings.
  const Case cases[] = {
      {R"({"url":"u","filename":"f","size":0,"primary":false,"hashes":{}})", true},
      {R"(["u","f",7,true,{"sha512":"x"}])", true},
      {R"({"url":"u","filename":"f","size":1.5,"primary":true,"hashes":{}})", false},
      {R"({"url":"u","filename":"f","size":-1,"primary":true,"hashes":{}})", false},
      {R"({"url":"u","filename":"f","size":1e3,"primary":true,"hashes":{}})", false},
      {R"({"url":"u","filename":"f","size":18446744073709551616,"primary":true,"hashes":{}})", false},
      {R"({"url":"u","filename":"f","size":1,"primary":"true","hashes":{}})", false},
      {R"({"url":"u","filename":"f","size":1,"primary":true,"hashes":{"sha1":5}})", false},
      {R"({"url":"u","filename":"f","size":1,"primary":true})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_version(parse(version_with_file(c.file))).ok(), c.reads) << c.file;

  // Left without its closing brace, so each check can append a dependencies member or simply close
  // it.
  const std::string base = R"({"id":"v","project_id":"p","name":"n","version_number":"1","date_published":"d",)"
                           R"("game_versions":[],"loaders":[],"files":[])";
  // Dependencies may be left out but not be null. Inside one, both ids may be null while
  // dependency_type is required, which is why the object with only a project_id fails, and the
  // two-element array too.
  EXPECT_FALSE(read_version(parse(base + R"(,"dependencies":null})")).ok());
  EXPECT_TRUE(read_version(parse(base + R"(,"dependencies":[[null,null,"required"]]})")).ok());
  EXPECT_TRUE(read_version(parse(base + R"(,"dependencies":[{"version_id":null,"project_id":null,"dependency_type":"x"}]})")).ok());
  EXPECT_FALSE(read_version(parse(base + R"(,"dependencies":[{"project_id":"a"}]})")).ok());
  EXPECT_FALSE(read_version(parse(base + R"(,"dependencies":[[null,"a"]]})")).ok());
  EXPECT_FALSE(read_version(parse(R"({"id":"v","project_id":"p","name":"n","version_number":"1","date_published":"d","game_versions":[],"loaders":[]})")).ok());
  // Eight elements are enough in the array form, one for each required field, since dependencies
  // may be left off.
  EXPECT_TRUE(read_version(parse(R"(["v","p","n","1","d",[],[],[]])")).ok());

  EXPECT_TRUE(read_version_list(parse("[]"))->empty());
  const std::string good = base + "}";
  const std::string no_loaders = R"({"id":"v","project_id":"p","name":"n","version_number":"1","date_published":"d","game_versions":[],"files":[]})";
  // One bad entry fails the whole list, and the two good ones before it are not returned.
  EXPECT_FALSE(read_version_list(parse("[" + good + "," + good + "," + no_loaders + "]")).ok());
  EXPECT_FALSE(read_version_list(parse("{}")).ok());
}

TEST(ModrinthRecords, NewestFirstKeepsEqualDatesInOrder) {
  std::vector<Version> list(4);
  // Entries 0 and 2 share a date, so the sort has to be stable. Entry 1 from 2025 leads, 0 stays
  // ahead of 2, and 3 from 2023 comes last, giving 1023.
  const char* dates[] = {"2024-01-01", "2025-01-01", "2024-01-01", "2023-05-05"};
  for (int i = 0; i < 4; ++i) {
    list[i].id = std::to_string(i);
    list[i].date_published = dates[i];
  }
  sort_newest_first(list);
  std::string order;
  for (const auto& v : list) order += v.id;
  EXPECT_EQ(order, "1023");
}

}  // namespace
}  // namespace velmora
