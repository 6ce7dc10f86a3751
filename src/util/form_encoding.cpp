/*
 * Writes text and name/value pairs in form encoding and turns percent escapes back into bytes.
 * Both directions work byte by byte and do not check that the text is valid UTF-8.
 */
#include "util/form_encoding.h"

namespace velmora {

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, so that b >> 4 stays within 0 to 15 for bytes above 127: "é" in UTF-8 becomes
    // "%C3%A9".
    auto b = static_cast<unsigned char>(c);
    bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' ||
                 b == '-' || b == '.' || b == '_';
    if (plain) {
      out += c;
    } else if (b == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Works even when the first name and value are empty, because each pair writes at least its
    // "=".
    if (!out.empty()) out += '&';
    out += form_urlencode(key);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_blank) {
      out += ' ';
      continue;
    }
    // Needs two characters after the "%", so "%4" at the end stays as it is. Decoded output is not
    // read again: "%2541" gives "%41".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_digit_value(text[i + 1]);
      const int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace velmora
