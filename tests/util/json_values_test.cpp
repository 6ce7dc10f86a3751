/*
 * Covers the helpers that read single values and word their errors. A found value is described by
 * its kind and content, and that description becomes the middle of a reader's message, before the
 * expected type.
 */
#include "util/json_values.h"

#include <gtest/gtest.h>

namespace velmora::json {
namespace {

TEST(JsonValues, FoundValuesAreNamedLikeTheDecoder) {
  struct Case { const char* text; const char* described; };
  // Numbers keep their kind, so 25.0 is a floating point with its ".0" and not an integer. Strings
  // are quoted and escaped, while lists and objects are named without their contents.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"300", "integer `300`"},
      {"-1", "integer `-1`"},
      {"25.0", "floating point `25.0`"},
      {"2.5", "floating point `2.5`"},
      {"\"25\"", "string \"25\""},
      {"\"a\\\"b\"", "string \"a\\\"b\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(Json::parse(c.text)), c.described) << c.text;
}

// Nothing is converted, rounded or clamped. An integer outside the range is an "invalid value",
// anything else an "invalid type", even 25.0, which equals a whole number that would fit.
TEST(JsonValues, IntegersAreStrict) {
  EXPECT_EQ(*read_u8(Json::parse("255")), 255);
  EXPECT_EQ(*read_u8(Json::parse("0")), 0);
  EXPECT_EQ(read_u8(Json::parse("300")).error().message, "invalid value: integer `300`, expected u8");
  EXPECT_EQ(read_u8(Json::parse("-1")).error().message, "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(read_u8(Json::parse("25.0")).error().message, "invalid type: floating point `25.0`, expected u8");
  EXPECT_EQ(read_u8(Json::parse("\"25\"")).error().message, "invalid type: string \"25\", expected u8");
  EXPECT_EQ(*read_u16(Json::parse("65535")), 65535);
  EXPECT_EQ(read_u16(Json::parse("65536")).error().message, "invalid value: integer `65536`, expected u16");
  // One below the smallest signed 32-bit number, -2147483648.
  EXPECT_EQ(read_i32(Json::parse("-2147483649")).error().message,
            "invalid value: integer `-2147483649`, expected i32");
}

TEST(JsonValues, TextsAndBooleans) {
  EXPECT_EQ(read_string(Json::parse("null")).error().message, "invalid type: null, expected a string");
  EXPECT_EQ(read_bool(Json::parse("1")).error().message, "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(struct_with_elements("Profile", 6), "struct Profile with 6 elements");
  // A count of one takes the singular.
  EXPECT_EQ(struct_with_elements("Config", 1), "struct Config with 1 element");
}

}  // namespace
}  // namespace velmora::json
