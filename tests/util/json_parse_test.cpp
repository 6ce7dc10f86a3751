/*
 * Fixes the exact wording and position of the parser's errors, along with its treatment of zero
 * bytes, repeated keys and deep nesting. Most cases feed a text to parse_value and compare the
 * whole message, so a change of wording or column counting shows up here. The tree parser is
 * checked beside it because it keeps what the plain value drops: both members of a repeated key.
 */
#include "util/json_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "util/json_tree.h"

namespace velmora::json {
namespace {

TEST(JsonParse, SyntaxErrorsReadLikeTheDecoder) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      // Empty and truncated documents.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\n", "EOF while parsing an object at line 2 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      // Missing separators.
      {"{\n  \"a\": 1\n  \"b\": 2\n}", "expected `,` or `}` at line 3 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1 \"ab", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\" \"b\"}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"[,1]", "expected value at line 1 column 2"},
      // Text after the document.
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  \"a", "trailing characters at line 3 column 3"},
      // Bad literals, numbers and strings.
      {"x", "expected value at line 1 column 1"},
      {"[1, @]", "expected value at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"[nul]", "expected ident at line 1 column 5"},
      {"[true x]", "expected `,` or `]` at line 1 column 7"},
      {"-", "invalid number at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"[-01]", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"a\nb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"k\ney\": 1}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_value(c.text);
    // Stops the test here if the text was read after all, since the next line needs an error to
    // look at.
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message, c.error) << c.text;
  }
}

// A zero byte does not end the text: the parser reads every byte it is given.
TEST(JsonParse, AZeroByteIsReadLikeAnyOtherByte) {
  using namespace std::string_literals;
  // The s suffix keeps each text's full length; a plain literal turned into a string would end at
  // the zero byte. The first document is 17 characters long, so the zero byte after it is the
  // trailing character at column 18.
  const std::pair<std::string, const char*> cases[] = {
      {"{\"action\":\"list\"}\0 anything {["s, "trailing characters at line 1 column 18"},
      {"{}\0"s, "trailing characters at line 1 column 3"},
      {"[1,\0]"s, "expected value at line 1 column 4"},
      {"\0"s, "expected value at line 1 column 1"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_value(text);
    // Prints the length rather than the text, which holds a zero byte.
    ASSERT_FALSE(parsed.ok()) << text.size();
    EXPECT_EQ(parsed.error().message, error) << text.size();
  }
  EXPECT_TRUE(parse_value("\"a\\u0000b\"").ok());  // an escaped zero inside a string is fine
}

TEST(JsonParse, ValidDocumentsAndRepeatedKeys) {
  auto value = parse_value(" {\"a\": 1, \"b\": [true, null, \"x\\u00e9\"], \"a\": 2.5}\n");
  ASSERT_TRUE(value.ok()) << value.error().message;
  EXPECT_EQ((*value)["a"], Json(2.5));  // the last of a repeated key wins
  EXPECT_EQ((*value)["b"], Json::parse("[true, null, \"x\u00e9\"]"));
  // This is the largest unsigned 64-bit number; it does not fit a signed integer, so it must stay
  // unsigned and must not become a float.
  EXPECT_TRUE(parse_value("18446744073709551615")->is_number_unsigned());
  EXPECT_TRUE(parse_value("-5")->is_number_integer());

  // The tree form keeps both members in text order.
  auto tree = parse_tree("{\"a\": 1, \"a\": 2}");
  ASSERT_TRUE(tree.ok());
  // Keys and items run in parallel: items[0] and items[1] belong to the two members named "a".
  ASSERT_EQ(tree->keys.size(), 2u);
  EXPECT_EQ(tree->items[0].value, Json(1));
  EXPECT_EQ(tree->items[1].value, Json(2));
}

TEST(JsonParse, NestingIsLimited) {
  // 127 open lists are the deepest nesting accepted.
  const std::string fine = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_value(fine).ok());
  // The object is level 1 and takes five characters up to its colon, so the 127th bracket opens
  // level 128 at column 5 + 127 = 132. The error comes there, long before the text runs out.
  auto deep = parse_value("{\"a\":" + std::string(200, '['));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 132");
}

}  // namespace
}  // namespace velmora::json
