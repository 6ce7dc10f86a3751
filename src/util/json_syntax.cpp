/*
 * Rewords the JSON library's parse failures as short messages ending in a line and column. The
 * library's message is split into the construct being parsed and a detail; these, the reading
 * position and the bytes around it choose the wording. Positions count the bytes read including
 * the offending one, so byte i is reported by passing i + 1 as the end. The phrases matched here
 * must agree with the library's own messages, or an error ends up under another wording.
 */
#include "util/json_syntax.h"

#include <algorithm>
#include <array>

namespace velmora::json {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The last non-blank byte before `index`, or 0.
char previous_significant(std::string_view text, std::size_t index) {
  while (index > 0) {
    if (!is_blank(text[--index])) return text[index];
  }
  return 0;
}

// How many bytes before `index` form the start of true, false or null that the byte at `index`
// (or the end) interrupted; 0 when none does.
std::size_t literal_prefix_before(std::string_view text, std::size_t index) {
  static constexpr std::array<std::string_view, 3> kLiterals = {"true", "false", "null"};
  for (auto literal : kLiterals) {
    // Stops short of the whole literal, as a complete one was not interrupted. In "trx" the byte
    // at 2 is preceded by "tr", giving 2.
    for (std::size_t k = 1; k < literal.size() && k <= index; ++k) {
      if (text.substr(index - k, k) == literal.substr(0, k)) return k;
    }
  }
  return 0;
}

// The length in the text of a string or number token as the parser reports it; a control
// character it read is shown as "<U+00XX>".
std::size_t token_length(const std::string& token, std::string_view text, std::size_t read) {
  std::size_t n = token.size();
  if (read > 0 && static_cast<unsigned char>(text[read - 1]) < 0x20 && n >= 8 &&
      token.compare(n - 8, 3, "<U+") == 0) {
    // The eight characters shown stand for one byte in the text: a quote, ab and <U+0001> make 11
    // characters but 4 bytes.
    n -= 7;
  }
  return std::min(n, read);
}

// Errors inside a value that was expected here: a bad literal, number or string.
std::string value_error(std::string_view text, std::string_view detail, bool at_end, std::size_t read) {
  const std::size_t size = text.size();
  if (starts_with(detail, "invalid BOM")) return at_position("expected value", text, 1);
  if (starts_with(detail, "invalid literal")) {
    // Index of the byte that broke the literal; at the end there is none, so the index is the
    // text's size.
    const std::size_t bad = at_end ? size : read - 1;
    // No literal had begun, so the byte itself is at fault: "x" gives "expected value" at column
    // 1, while "trx" gives "expected ident" at column 3.
    if (literal_prefix_before(text, bad) == 0) return at_position("expected value", text, bad + 1);
    return at_end ? at_position("EOF while parsing a value", text, size) : at_position("expected ident", text, read);
  }
  if (starts_with(detail, "invalid number")) {
    if (!at_end) return at_position("invalid number", text, read);
    // A lone "-" is an invalid number even at the end, but "1." could still have gone on and
    // counts as an early end.
    const bool after_minus = detail.find("after '-'") != std::string_view::npos;
    return at_position(after_minus ? "invalid number" : "EOF while parsing a value", text, size);
  }
  if (starts_with(detail, "invalid string: control character"))
    return at_position("control character (\\u0000-\\u001F) found while parsing a string", text, read);
  if (starts_with(detail, "invalid string: ill-formed UTF-8"))
    return at_position("invalid unicode code point", text, read);
  if (detail.find("surrogate") != std::string_view::npos)
    return at_position("lone leading surrogate in hex escape", text, read);
  // A missing closing quote, a bad escape, or the end inside an escape.
  return at_end ? at_position("EOF while parsing a string", text, size) : at_position("invalid escape", text, read);
}

}  // namespace

std::string at_position(std::string_view what, std::string_view text, std::size_t end) {
  // Callers may pass one past the end, as value_error does with bad + 1 when the text ran out.
  end = std::min(end, text.size());
  const auto head = text.substr(0, end);
  const auto last_feed = head.rfind('\n');
  const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
  const auto line = 1 + std::count(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  return std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

// Finds the bracket by scanning from the start, because the parser's container events carry no
// position.
std::string nesting_error_text(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped byte, so that \" does not end the string and expose brackets inside it
      // to the count.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return at_position("recursion limit exceeded", text, i + 1);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return at_position("recursion limit exceeded", text, text.size());
}

std::string syntax_error_text(std::string_view text, std::size_t position, const std::string& last_token,
                              const Json::exception& error) {
  const std::size_t size = text.size();
  // The parser counts its read of the end as one more byte, so only a position past the size means
  // the text ran out.
  const bool at_end = position > size;
  const std::size_t read = std::min(position, size);
  // 406 is the library's number overflow; its message has no "while parsing" part, so it must be
  // handled before the split.
  if (error.id == 406) return at_position("number out of range", text, read);

  // The parser's message: "... while parsing <context> - <detail>[; expected <what>]".
  const std::string_view message = error.what();
  const auto context_at = message.find("while parsing ");
  if (context_at == std::string_view::npos) return at_position("expected value", text, read);
  std::string_view context = message.substr(context_at + 14);
  const auto dash = context.find(" - ");
  const std::string_view detail = dash == std::string_view::npos ? std::string_view() : context.substr(dash + 3);
  context = context.substr(0, dash);
  const bool trailing = detail.ends_with("; expected end of input");
  // A detail without "unexpected" comes from the lexer, which could not form a token; otherwise
  // the token was valid but out of place.
  const bool bad_token = !starts_with(detail, "unexpected ");

  // A broken string used as a key gets the string wordings; other bad tokens there go on to "key
  // must be a string".
  if (bad_token && !trailing &&
      (context == "value" || (context == "object key" && starts_with(detail, "invalid string"))))
    return value_error(text, detail, at_end, read);

  if (starts_with(detail, "unexpected end of input")) {
    const char before = previous_significant(text, size);
    std::string_view what = "EOF while parsing a value";
    // "{" ends inside an object, but after the comma of {"a":1, the wording is that of a missing
    // value.
    if (context == "object key") what = before == '{' ? "EOF while parsing an object" : "EOF while parsing a value";
    else if (context == "object separator" || context == "object") what = "EOF while parsing an object";
    else if (context == "array" || before == '[') what = "EOF while parsing a list";
    return at_position(what, text, size);
  }

  // Where the offending token starts.
  std::size_t start = read;
  if (bad_token) {
    if (starts_with(detail, "invalid literal")) {
      const std::size_t bad = at_end ? size : read - 1;
      // Goes back to the literal's first letter: in "[1 trx" the bad byte is at 5, two letters
      // follow the start, so the token starts at 3.
      start = bad - literal_prefix_before(text, bad);
    } else {
      start = read - token_length(last_token, text, read);
    }
  } else if (starts_with(detail, "unexpected true literal") || starts_with(detail, "unexpected null literal")) {
    start = read - 4;
  } else if (starts_with(detail, "unexpected false literal")) {
    start = read - 5;
  } else if (starts_with(detail, "unexpected string literal") || starts_with(detail, "unexpected number literal")) {
    // For these tokens last_token holds the text as read, quotes included, so its size leads back
    // to the first byte.
    start = read - std::min(last_token.size(), read);
  } else if (read > 0) {
    start = read - 1;  // one structural character
  }
  // The column names the token's first byte, not the last one read.
  const std::size_t column_end = start + 1;
  const char first = start < size ? text[start] : 0;
  const char before = previous_significant(text, start);

  // A digit right after a leading zero: "01" or "-01".
  if (first >= '0' && first <= '9' && start > 0 && text[start - 1] == '0')
    return at_position("invalid number", text, column_end);
  // Comes after the digit check because the parser takes "01" as the value 0 followed by a second
  // number, which would otherwise be reported as trailing.
  if (trailing) return at_position("trailing characters", text, column_end);
  // {"a":1,} gives "trailing comma" at column 8, and {1:2} gives "key must be a string" at column
  // 2.
  if (context == "object key")
    return at_position(first == '}' && before == ',' ? "trailing comma" : "key must be a string", text, column_end);
  if (context == "object separator") return at_position("expected `:`", text, column_end);
  if (context == "object") return at_position("expected `,` or `}`", text, column_end);
  if (context == "array") return at_position("expected `,` or `]`", text, column_end);
  // An array's closing bracket met where a value was due, as in [1,], which is reported at column
  // 4.
  if (first == ']' && before == ',') return at_position("trailing comma", text, column_end);
  return at_position("expected value", text, column_end);
}

}  // namespace velmora::json
