/*
 * Pins the exact text the JSON writers produce, for values that keep insertion order (OrderedJson)
 * and values that sort their keys (Json). Layout, escaping and number cases compare with literal
 * strings, while a wider grid of texts is compared with the library's own dump. compact_size and
 * append_compact are checked against to_compact, so the three have to change together.
 */
#include "util/json_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmora::json {
namespace {

TEST(JsonWrite, PrettyLayout) {
  OrderedJson value = OrderedJson::object();
  // zeta goes in before alpha and must come out first, so sorting the keys of an OrderedJson would
  // fail here.
  value["zeta"] = 1;
  value["alpha"] = OrderedJson::array({true, nullptr});
  value["empty"] = OrderedJson::array();
  value["none"] = OrderedJson::object();
  value["inner"] = {{"k", "v"}};
  EXPECT_EQ(to_pretty(value),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"none\": {},\n"
            "  \"inner\": {\n"
            "    \"k\": \"v\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_compact(value), R"({"zeta":1,"alpha":[true,null],"empty":[],"none":{},"inner":{"k":"v"}})");
}

TEST(JsonWrite, TextsAndNumbers) {
  EXPECT_EQ(to_compact(OrderedJson("\x01\x1f\n\t\"\\/\x7f")), "\"\\u0001\\u001f\\n\\t\\\"\\\\/\x7f\"");
  EXPECT_EQ(to_compact(OrderedJson("Gr\u00fc\u00dfe \u2014 \U0001F600")), "\"Gr\u00fc\u00dfe \u2014 \U0001F600\"");
  // An ill-formed byte never makes writing fail.
  EXPECT_EQ(to_compact(OrderedJson("a\xff")), "\"a\xEF\xBF\xBD\"");

  EXPECT_EQ(to_compact(OrderedJson(0.1)), "0.1");
  // A whole double keeps its ".0", so a reader still sees a floating-point number and not an
  // integer.
  EXPECT_EQ(to_compact(OrderedJson(2.0)), "2.0");
  EXPECT_EQ(to_compact(OrderedJson(183.35)), "183.35");
  // One third has no exact decimal form, so the test asks for the same double after reading back
  // and fixes no digits.
  const double third = 1.0 / 3.0;
  EXPECT_EQ(std::stod(to_compact(OrderedJson(third))), third);
  EXPECT_EQ(to_compact(float_or_null(std::nan(""))), "null");
  EXPECT_EQ(to_compact(float_or_null(std::numeric_limits<double>::infinity())), "null");
  // This is 2^64 - 1, which fits neither a signed 64-bit integer nor a double exactly.
  EXPECT_EQ(to_compact(OrderedJson(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_compact(OrderedJson(-7)), "-7");

  EXPECT_EQ(decimal_u128(0), "0");
  EXPECT_EQ(decimal_u128(~static_cast<unsigned __int128>(0)), "340282366920938463463374607431768211455");
}

TEST(JsonWrite, AssembledObjectsHaveSortedKeys) {
  Json value = Json::object();
  value["uuid"] = "u";
  value["\u00e9t\u00e9"] = 3;
  value["accounts"] = Json::array();
  value["Zed"] = true;
  value["protocol"] = 2;
  // Keys sort by bytes: "Z" (0x5A) comes before "a" (0x61), and "é" starts with 0xC3, after every
  // ASCII letter.
  EXPECT_EQ(to_compact(value), "{\"Zed\":true,\"accounts\":[],\"protocol\":2,\"uuid\":\"u\",\"\u00e9t\u00e9\":3}");
  EXPECT_EQ(to_pretty(Json::object({{"b", 1}, {"a", 2}})), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

// The compact writer's own fast path for plain texts must give nlohmann's text byte for byte,
// wherever in an eight-byte word the byte that needs escaping or checking sits.
TEST(JsonWrite, CompactTextAndSizeMatchTheLibrary) {
  std::vector<std::string> texts = {"", "plain", "data:image/png;base64,iVBO+/=", "\x7f\x7f"};
  for (const std::string special : {"\"", "\\", "\x01", "\x1f", "\n", "\x80", "\xc3\xa9", "\xff", "\xe2\x82"}) {
    // With seven letters in front, the two bytes of "\xc3\xa9" sit at offsets 7 and 8, across a
    // word boundary. The tail puts plain text right after a cut sequence such as "\xe2\x82".
    for (std::size_t at : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 23u}) texts.push_back(std::string(at, 'a') + special + "bcdefgh");
  }
  // These are the neighbours of the bytes that need escaping, such as "!" and "#" around the
  // quote. Seventeen copies fill two words and leave one byte over.
  for (char edge : {'\x1f', ' ', '!', '#', '[', ']', '~', '\x7f'}) texts.push_back(std::string(17, edge));
  for (const auto& text : texts) {
    // Each text serves as key and as value, so both places are checked.
    const OrderedJson ordered = {{text, text}, {"list", {text, 1, -2.5, nullptr, false}}};
    const Json sorted = {{text, text}, {"z", Json::array({text, 3.5e300})}};
    EXPECT_EQ(to_compact(ordered), ordered.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)) << text;
    // The size counts output bytes: a quote takes two, and a replaced bad byte takes three.
    EXPECT_EQ(compact_size(ordered), to_compact(ordered).size()) << text;
    EXPECT_EQ(to_compact(sorted), sorted.dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
    EXPECT_EQ(compact_size(sorted), to_compact(sorted).size()) << text;
  }
  const OrderedJson nested = OrderedJson::parse(R"({"a":{"b":{"c":[1,[2,[3]],[],{}]}},"":"","e":0.1})");
  EXPECT_EQ(to_compact(nested), R"({"a":{"b":{"c":[1,[2,[3]],[],{}]}},"":"","e":0.1})");
  EXPECT_EQ(compact_size(nested), to_compact(nested).size());

  std::string out = "f(";
  append_compact(out, nested);
  EXPECT_EQ(out, "f(" + to_compact(nested));
}

}  // namespace
}  // namespace velmora::json
