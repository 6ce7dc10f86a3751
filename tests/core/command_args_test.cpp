/*
 * Feeds JSON arguments through CommandArgs and compares either the decoded value or the complete
 * error sentence. Each CommandArgs pairs a command name with an args value, and these tests see
 * the name again only in the error texts. Required and optional lookups are covered, both for
 * built-in types and with a decoder function passed in. A success turns into an empty string in
 * failure(), so an unexpected success shows up as a plain text mismatch.
 */
#include "core/command_args.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using json::Json;

// The error text of a result, or "" when it succeeded.
template <class T>
std::string failure(const Result<T>& r) {
  return r.ok() ? "" : r.error().message;
}

TEST(CommandArgs, MissingKeysNameTheCommandAndKey) {
  // None of these holds the exact key: two are not objects at all, an array or a string containing
  // the word does not count, and "Settings" differs in case. All of them must give the same
  // missing-key text instead of a type mismatch.
  const Json not_objects[] = {Json::object(), Json(nullptr), Json::array({"settings"}), Json("settings"),
                              Json{{"Settings", 1}}};
  for (const auto& args : not_objects) {
    CommandArgs a("save_settings", args);
    EXPECT_EQ(failure(a.arg<Json>("settings")),
              "invalid args `settings` for command `save_settings`: command save_settings missing required key settings")
        << args.dump();
    // For an optional argument a missing key is a success: the outer result is ok and the inner
    // optional is empty, even when args is not an object.
    auto optional = a.optional_arg<std::string>("settings");
    ASSERT_TRUE(optional.ok());
    EXPECT_FALSE(optional->has_value());
  }
}

TEST(CommandArgs, MismatchesCarryTheDecoderWording) {
  const Json args = Json::parse(R"({"text": 5, "flag": "true", "small": 300, "count": -1, "whole": 2.5,
                                    "number": "1.5", "list": "a", "mixed": ["a", 1], "none": null})");
  CommandArgs a("some_command", args);
  const std::string prefix = "invalid args `";
  struct Case {
    std::string got, expected;
  };
  // A value of the right kind but out of range is an "invalid value": 300 exceeds the u8 maximum
  // of 255, and -1 is below zero for u32. A wrong kind is an "invalid type", as 2.5 is for i64.
  // Strings are not converted, so "1.5" is refused as f64. For a list, the text describes the
  // offending element, here `1`.
  const Case cases[] = {
      {failure(a.arg<std::string>("text")), "text` for command `some_command`: invalid type: integer `5`, expected a string"},
      {failure(a.arg<bool>("flag")), "flag` for command `some_command`: invalid type: string \"true\", expected a boolean"},
      {failure(a.arg<std::uint8_t>("small")), "small` for command `some_command`: invalid value: integer `300`, expected u8"},
      {failure(a.arg<std::uint32_t>("count")), "count` for command `some_command`: invalid value: integer `-1`, expected u32"},
      {failure(a.arg<std::int64_t>("whole")),
       "whole` for command `some_command`: invalid type: floating point `2.5`, expected i64"},
      {failure(a.arg<double>("number")), "number` for command `some_command`: invalid type: string \"1.5\", expected f64"},
      {failure(a.arg<std::vector<std::string>>("list")),
       "list` for command `some_command`: invalid type: string \"a\", expected a sequence"},
      {failure(a.arg<std::vector<std::string>>("mixed")),
       "mixed` for command `some_command`: invalid type: integer `1`, expected a string"},
      // A required argument must not be null; an optional one may.
      {failure(a.arg<std::string>("none")), "none` for command `some_command`: invalid type: null, expected a string"},
      {failure(a.optional_arg<std::string>("text")),
       "text` for command `some_command`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, prefix + c.expected);
}

TEST(CommandArgs, DecodesPresentValues) {
  const Json args = Json::parse(R"({"id": "alpha", "force": true, "offset": 40, "delta": -3, "ratio": 2,
                                    "tags": ["a", "b"], "options": {"k": 1}, "none": null})");
  CommandArgs a("some_command", args);
  EXPECT_EQ(*a.arg<std::string>("id"), "alpha");
  EXPECT_TRUE(*a.arg<bool>("force"));
  EXPECT_EQ(*a.arg<std::uint32_t>("offset"), 40u);
  EXPECT_EQ(*a.arg<int>("delta"), -3);
  // The JSON holds the integer 2, which is accepted where a double is asked for.
  EXPECT_EQ(*a.arg<double>("ratio"), 2.0);
  EXPECT_EQ(*a.arg<std::vector<std::string>>("tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.arg<Json>("options")->dump(), R"({"k":1})");
  // Json as the requested type accepts null as a value. The optional form still turns null into an
  // empty optional, even for Json.
  EXPECT_EQ(*a.arg<Json>("none"), Json(nullptr));
  // The first star opens the result, the second the optional inside it.
  EXPECT_EQ(**a.optional_arg<std::uint64_t>("offset"), 40u);
  EXPECT_FALSE(a.optional_arg<std::uint64_t>("none")->has_value());
  EXPECT_FALSE(a.optional_arg<Json>("none")->has_value());
}

struct Dimensions {
  int width = 0;
};

// Returns only the reason; CommandArgs puts the argument and command names in front of it. The
// kind is checked before the key, and the key before it is read.
Result<Dimensions> read_dimensions(const Json& value) {
  if (!value.is_object()) return error_from_message(json::invalid_type(json::describe(value), "struct Dimensions"));
  if (!value.contains("width")) return error_from_message(json::missing_field("width"));
  return Dimensions{value["width"].get<int>()};
}

TEST(CommandArgs, CustomDecodersGiveTheirOwnReason) {
  const Json args = Json::parse(R"({"settings": {"height": 2}, "other": {"width": 9}, "list": [1]})");
  CommandArgs a("save_settings", args);
  EXPECT_EQ(failure(a.arg_with("settings", read_dimensions)),
            "invalid args `settings` for command `save_settings`: missing field `width`");
  // Optional covers only an absent or null value, so a list that is present still has to satisfy
  // the decoder.
  EXPECT_EQ(failure(a.optional_arg_with("list", read_dimensions)),
            "invalid args `list` for command `save_settings`: invalid type: sequence, expected struct Dimensions");
  auto other = a.arg_with("other", read_dimensions);
  ASSERT_TRUE(other.ok()) << other.error().message;
  EXPECT_EQ(other->width, 9);
  EXPECT_FALSE(a.optional_arg_with("absent", read_dimensions)->has_value());
}

}  // namespace
}  // namespace velmora
