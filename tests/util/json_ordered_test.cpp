// Ordered parsing of relayed documents and the equality that tells integers from floats.

#include <gtest/gtest.h>

#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora::json {
namespace {

TEST(ParseOrderedValue, KeepsMembersInTextOrder) {
  auto value = parse_ordered_value(R"({"z":1,"a":{"y":[2,1.0,"x"],"b":null},"m":true,"z":3})");
  ASSERT_TRUE(value);
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(to_compact(*value), R"({"z":3,"a":{"y":[2,1.0,"x"],"b":null},"m":true})");
}

TEST(ParseOrderedValue, RefusesWhatParseValueRefuses) {
  for (std::string text : {std::string(), std::string(200, '['), std::string("{\"a\":\"\xC3\x28\"}"),
                           std::string("{} x"), std::string("\xEF\xBB\xBF{}"), std::string("{\"a\":1}\0", 8)}) {
    auto ordered = parse_ordered_value(text);
    auto plain = parse_value(text);
    ASSERT_FALSE(ordered.ok()) << text.size();
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(ordered.error().message, plain.error().message);
  }
  EXPECT_TRUE(parse_ordered_value(std::string(127, '[') + std::string(127, ']')));
}

TEST(SameJson, TellsIntegersFromFloats) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"1.0", "1.0", true},
      {"1", "-1", false},
      {"18446744073709551615", "18446744073709551615", true},
      {"18446744073709551615", "-1", false},
      {"-1", "18446744073709551615", false},
      {R"({"a":1,"b":[1,"x"]})", R"({"b":[1,"x"],"a":1})", true},
      {R"({"a":1})", R"({"a":1.0})", false},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {R"([1,2])", R"([2,1])", false},
      {R"("1")", "1", false},
      {"null", "false", false},
      {"0", "false", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_json(*parse_value(c.a), *parse_value(c.b)), c.same) << c.a << " vs " << c.b;
  }
  // A signed and an unsigned integer of the same value are the same number.
  EXPECT_TRUE(same_json(Json(std::int64_t{5}), Json(std::uint64_t{5})));
}

}  // namespace
}  // namespace velmora::json
