// The arcade run traces against the table the arcade page is tested with too, and the decoding of
// the `inputs` argument.

#include <gtest/gtest.h>

#include <filesystem>

#include "community/arcade_checkpoint.h"
#include "support/temp_dir.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

json::Json trace_table() {
  auto table = json::parse_value(test::read_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/data/arcade-traces.json"));
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one. The caller therefore gets a null document when the file does not parse.
  EXPECT_TRUE(table);
  return table ? *table : json::Json();
}

// The table writes long ids in short form: {"repeat":3,"text":"ab"} becomes ababab. A plain string
// is taken as it is.
std::string expand_id(const json::Json& id) {
  if (id.is_string()) return id.get<std::string>();
  std::string text;
  for (int i = 0; i < id["repeat"].get<int>(); ++i) text += id["text"].get<std::string>();
  return text;
}

// Does the same for inputs: {"repeat":2,"pair":[1,"f"]} becomes [[1,"f"],[1,"f"]], so that lists
// near the limit need not be written out.
json::Json expand_inputs(const json::Json& inputs) {
  if (inputs.is_array()) return inputs;
  json::Json list = json::Json::array();
  for (int i = 0; i < inputs["repeat"].get<int>(); ++i) list.push_back(inputs["pair"]);
  return list;
}

TEST(ArcadeCheckpoint, AgreesWithTheSharedTraceTable) {
  const auto table = trace_table();
  const auto& rules = table["rules"];
  // The limits are compared first, so a constant changed on one side alone shows up here and not
  // as a puzzling case failure.
  EXPECT_EQ(rules["maxTicks"], kArcadeMaxTicks);
  EXPECT_EQ(rules["maxInputs"], kArcadeMaxInputs);
  EXPECT_EQ(rules["maxIdBytes"], kArcadeMaxIdBytes);
  EXPECT_EQ(rules["maxBodyBytes"], kArcadeMaxBodyBytes);
  // Keeps a cut-down table from passing with hardly a case run.
  ASSERT_GT(table["cases"].size(), 20u);
  for (const auto& c : table["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto inputs = read_arcade_inputs(expand_inputs(c["inputs"]));
    // Every case of the table has to decode, including those that expect an error; their error
    // must come from building the checkpoint.
    ASSERT_TRUE(inputs) << inputs.error().message;
    auto body = build_arcade_checkpoint(expand_id(c["id"]), c["ticks"].get<std::uint32_t>(), std::move(*inputs));
    if (c.contains("error")) {
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error().message, c["error"].get<std::string>());
      continue;
    }
    ASSERT_TRUE(body) << body.error().message;
    const std::string text = json::to_compact(*body);
    // The exact body and its size are optional in a case, but the size limit below is checked for
    // each body that was built.
    if (c.contains("body")) {
      EXPECT_EQ(text, c["body"].get<std::string>());
    }
    if (c.contains("bodyBytes")) {
      EXPECT_EQ(text.size(), c["bodyBytes"].get<std::size_t>());
    }
    EXPECT_LE(text.size(), kArcadeMaxBodyBytes);
  }
}

TEST(ArcadeCheckpoint, InputsDecodeOnlyAsPairsOfStepAndKey) {
  struct Case {
    const char* inputs;
    const char* error;  // empty: decodes
  };
  // The step must fit 32 unsigned bits: 4294967295 is the largest accepted, and 4294967296 is
  // refused by value. -1 is also refused by value, 1.5 and "1" by type. A pair of the wrong length
  // is told apart from an element that is no list at all.
  const Case cases[] = {
      {R"([[0,"f"],[4294967295,"u"]])", ""},
      {R"({"0":"f"})", "invalid type: map, expected a sequence"},
      {R"("f")", "invalid type: string \"f\", expected a sequence"},
      {R"([{"tick":1,"key":"f"}])", "invalid type: map, expected a tuple of size 2"},
      {R"([[1]])", "invalid length 1, expected a tuple of size 2"},
      {R"([[1,"f",2]])", "invalid length 3, expected fewer elements in array"},
      {R"([[-1,"f"]])", "invalid value: integer `-1`, expected u32"},
      {R"([[1.5,"f"]])", "invalid type: floating point `1.5`, expected u32"},
      {R"([[4294967296,"f"]])", "invalid value: integer `4294967296`, expected u32"},
      {R"([["1","f"]])", "invalid type: string \"1\", expected u32"},
      {R"([[1,102]])", "invalid type: integer `102`, expected a string"},
  };
  for (const auto& c : cases) {
    auto decoded = read_arcade_inputs(json::Json::parse(c.inputs));
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(decoded) << c.inputs;
    } else {
      ASSERT_FALSE(decoded) << c.inputs;
      EXPECT_EQ(decoded.error().message, c.error) << c.inputs;
    }
  }
}

}  // namespace
}  // namespace velmora
