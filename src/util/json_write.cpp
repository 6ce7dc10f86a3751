/*
 * Writes JSON values as text, measuring the compact form first so that the output string can be
 * reserved once. size_of and append walk the value in the same way, and their text helpers share
 * the plain_text test, so a change to what one writes must be matched in the other. Plain texts
 * are copied straight between quotes; other texts and scalars go through the library's dump.
 * Pretty output is left to dump entirely.
 */
#include "util/json_write.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace velmora::json {
namespace {

template <class J>
std::string dump_compact(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// One 0x01 and one 0x80 per byte. Multiplying kOnes by a character repeats it in all eight bytes.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when every byte of the word is printable ASCII (or DEL) other than '"' and '\\'.
bool plain_word(std::uint64_t w) {
  // The XOR turns each byte equal to the quote into zero, and (x - kOnes) & ~x & kHighs is nonzero
  // exactly when x has a zero byte.
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  // Catches bytes from 0x80 up, bytes below 0x20, quotes and backslashes. A borrow can also mark
  // the byte above a real hit, but it starts only at a real hit, so comparing the whole with zero
  // stays exact.
  const std::uint64_t special = (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) |
                                ((quote - kOnes) & ~quote & kHighs) | ((backslash - kOnes) & ~backslash & kHighs);
  return special == 0;
}

// A text written between quotes exactly as it is: nothing to escape, nothing to check as UTF-8.
bool plain_text(const std::string& text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // memcpy reads eight bytes at any alignment. Byte order does not matter, as only the presence
    // of a special byte counts.
    std::memcpy(&w, p + i, 8);
    if (!plain_word(w)) return false;
  }
  // The last zero to seven bytes, under the same rule as plain_word.
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

template <class J>
std::uint64_t text_size(const std::string& text) {
  // The 2 is for the quotes. A text that needs escaping is dumped here for its length and again
  // when it is appended.
  return plain_text(text) ? text.size() + 2 : dump_compact(J(text)).size();
}

template <class J>
void append_text(std::string& out, const std::string& text) {
  if (plain_text(text)) {
    out += '"';
    out.append(text);
    out += '"';
  } else {
    out.append(dump_compact(J(text)));
  }
}

template <class J>
std::uint64_t size_of(const J& value) {
  if (value.is_string()) return text_size<J>(value.template get_ref<const std::string&>());
  if (value.is_array()) {
    // n elements need two brackets and n - 1 commas, so n + 1: [1,2,3] is 4 plus 3 digits, 7
    // bytes.
    std::uint64_t size = value.empty() ? 2 : 1 + value.size();  // brackets and commas
    for (const auto& element : value) size += size_of(element);
    return size;
  }
  if (value.is_object()) {
    // n members need two braces, n colons and n - 1 commas, so 2n + 1: {"a":1} is 3 + 3 + 1 = 7
    // bytes.
    std::uint64_t size = value.empty() ? 2 : 1 + 2 * value.size();  // braces, colons and commas
    for (auto it = value.begin(); it != value.end(); ++it) size += text_size<J>(it.key()) + size_of(*it);
    return size;
  }
  return dump_compact(value).size();
}

template <class J>
void append(std::string& out, const J& value) {
  if (value.is_string()) {
    append_text<J>(out, value.template get_ref<const std::string&>());
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      // exchange answers true on the first pass and false afterwards, so a comma goes before each
      // element but the first.
      if (!std::exchange(first, false)) out += ',';
      append(out, element);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!std::exchange(first, false)) out += ',';
      append_text<J>(out, it.key());
      out += ':';
      append(out, *it);
    }
    out += '}';
  } else {
    out.append(dump_compact(value));
  }
}

template <class J>
std::string written(const J& value) {
  std::string out;
  out.reserve(size_of(value));
  append(out, value);
  return out;
}

}  // namespace

std::string to_compact(const OrderedJson& value) { return written(value); }
std::string to_pretty(const OrderedJson& value) {
  return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}
std::string to_compact(const Json& value) { return written(value); }
std::string to_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

void append_compact(std::string& out, const OrderedJson& value) {
  // reserve takes a total capacity, so the bytes already in `out` are added.
  out.reserve(out.size() + size_of(value));
  append(out, value);
}
void append_compact(std::string& out, const Json& value) {
  out.reserve(out.size() + size_of(value));
  append(out, value);
}
void append_compact(std::string& out, const AnswerJson& answer) {
  // The cast selects the OrderedJson overload; without it the call would pick this same function
  // and never end.
  if (answer.text()) out.append(answer.text()->text());
  else append_compact(out, static_cast<const OrderedJson&>(answer));
}
std::string to_compact(const AnswerJson& answer) {
  return answer.text() ? std::string(answer.text()->text()) : written(static_cast<const OrderedJson&>(answer));
}

std::uint64_t compact_size(const OrderedJson& value) { return size_of(value); }
std::uint64_t compact_size(const Json& value) { return size_of(value); }

OrderedJson float_or_null(double value) { return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr); }

std::string decimal_u128(unsigned __int128 value) {
  std::string digits;
  // The body runs before the test so that 0 gives "0". Digits come out lowest first, 120 as "021",
  // and are reversed below.
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace velmora::json
