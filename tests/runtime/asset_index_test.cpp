// The asset index's object list read from its text agrees with reading the whole document.

#include "runtime/asset_index.h"

#include <gtest/gtest.h>

#include "util/json_parse.h"

namespace velmora {
namespace {

using json::Json;
using Objects = std::map<std::string, AssetObject>;

// The same list taken from the whole document.
Result<std::optional<Objects>> from_whole_document(std::string_view text) {
  // Taking the whole parsed document as the reference means the parser has already settled names
  // given twice, so the shortcut reader must settle them the same way.
  auto document = json::parse_value(text);
  if (!document) return document.error();
  // A valid document without a usable list is not an error: it gives an empty optional inside a
  // successful result, apart from both a failed parse and an empty list.
  if (!document->is_object() || !document->contains("objects") || !(*document)["objects"].is_object())
    return std::optional<Objects>();
  Objects objects;
  for (const auto& [name, entry] : (*document)["objects"].items()) {
    AssetObject object;
    if (entry.is_object() && entry.contains("hash") && entry["hash"].is_string()) object.hash = entry["hash"];
    // The unsigned test comes first because 18446744073709551615 read as a signed 64-bit value
    // would be negative and lose its size. The signed branch lets -0 through as 0, while -1 is
    // dropped. 1.5 and 18446744073709551616 are held as floating point, so neither branch takes
    // them.
    if (entry.is_object() && entry.contains("size") &&
        (entry["size"].is_number_unsigned() || (entry["size"].is_number_integer() && entry["size"].get<std::int64_t>() >= 0)))
      object.size = entry["size"].get<std::uint64_t>();
    // An entry that is no object still gets its name in the list, with hash and size both absent.
    objects[name] = object;
  }
  return std::optional<Objects>(std::move(objects));
}

// Flattens the three outcomes (error, no list, list) into one text, so a single comparison covers
// them and a failure prints readably. An entry with hash aa and no size becomes "a=aa/- ".
std::string describe(const Result<std::optional<Objects>>& read) {
  if (!read) return "error: " + read.error().message;
  if (!*read) return "no object list";
  std::string text;
  for (const auto& [name, object] : **read)
    text += name + "=" + object.hash.value_or("-") + "/" + (object.size ? std::to_string(*object.size) : "-") + " ";
  return text;
}

TEST(AssetIndex, ObjectListAgreesWithTheWholeDocument) {
  using namespace std::string_literals;
  const std::string documents[] = {
      R"({"objects":{"b":{"hash":"bb","size":2},"a":{"size":1,"hash":"aa"}}})",
      R"({"objects":{}})",
      R"({"other":{"objects":{"x":{"hash":"no"}}},"objects":{"a":{"hash":"aa","size":1,"extra":[1,{"hash":"zz"}]}}})",
      // A name, a member or the list itself given twice: the last one counts.
      R"({"objects":{"a":{"hash":"aa","size":1},"a":{"hash":"a2"}}})",
      R"({"objects":{"a":{"hash":"aa","hash":5,"size":1,"size":2}}})",
      R"({"objects":{"a":{"hash":5,"hash":"aa","size":"1","size":0}}})",
      R"({"objects":{"a":{"hash":"aa"}},"objects":{"b":{"hash":"bb"}}})",
      R"({"objects":{"a":{"hash":"aa"}},"objects":7})",
      R"({"objects":{"a":{"hash":"aa"}},"objects":[]})",
      R"({"objects":[],"objects":{"a":{"hash":"aa"}}})",
      // Entries that are no object, members of the wrong kind, containers as members.
      R"({"objects":{"a":"aa","b":[{"hash":"bb"}],"c":null,"d":{"hash":["x"],"size":{"n":1}}}})",
      R"({"objects":{"a":{"hash":"aa","size":-1},"b":{"hash":"bb","size":1.5},"c":{"hash":"cc","size":-0}}})",
      R"({"objects":{"a":{"hash":"aa","size":18446744073709551615},"b":{"hash":"bb","size":18446744073709551616}}})",
      R"({"objects":{"a":{"hash":"aa","hash":{"hash":"in"},"size":1}}})",
      // No object list.
      R"([{"objects":{"a":{"hash":"aa"}}}])", R"("objects")", R"({"object":{}})", R"({"objects":null})",
      // No JSON.
      R"({"objects":{"a":{"hash":"aa"})", R"({"objects":{}} x)", "", "\xEF\xBB\xBF{}", "{\"objects\":{}}\0{"s, R"({"a":1,})",
  };
  for (const std::string& text : documents)
    EXPECT_EQ(describe(read_asset_objects(text)), describe(from_whole_document(text))) << text;
}

TEST(AssetIndex, NestingBeyondTheLimitIsRefusedLikeTheWholeDocument) {
  // The brackets balance, so nothing but the depth, 200 arrays inside three objects, can be
  // refused. They sit in member x, which is neither hash nor size, so skipped values must count
  // towards the limit too.
  const std::string deep = R"({"objects":{"a":{"x":)" + std::string(200, '[') + std::string(200, ']') + "}}}";
  const auto read = read_asset_objects(deep);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, json::parse_value(deep).error().message);
}

}  // namespace
}  // namespace velmora
