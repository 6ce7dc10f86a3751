/*
 * Converts between bytes and base64 text. The encoders all end in base64_write, which fills space
 * sized beforehand by base64_size, so that formula and the writer must stay in step. Decoding goes
 * through a lookup table built at compile time and refuses anything the encoder would not have
 * written.
 */
#include "util/base64.h"

#include <array>
#include <cstdint>

namespace velmora {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One entry per byte value, -1 for those outside the alphabet. "=" is among them, so padding in a
// wrong place is refused as a bad character. The cast to unsigned char keeps the index from going
// negative.
constexpr std::array<std::int8_t, 256> decode_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kDecode = decode_table();

}  // namespace

char* base64_write(char* d, std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3, d += 4) {
    // Three bytes become four 6-bit values: "Man" is 0x4D616E, split into 19, 22, 5 and 46, which
    // gives "TWFu".
    const std::uint32_t v = (std::uint32_t{s[i]} << 16) | (std::uint32_t{s[i + 1]} << 8) | s[i + 2];
    d[0] = kAlphabet[(v >> 18) & 63];
    d[1] = kAlphabet[(v >> 12) & 63];
    d[2] = kAlphabet[(v >> 6) & 63];
    d[3] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - whole;
  // One byte left over gives two characters and "==", two give three and "=": "M" becomes "TQ==",
  // "Ma" becomes "TWE=".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{s[whole]} << 16;
    if (rest == 2) v |= std::uint32_t{s[whole + 1]} << 8;
    d[0] = kAlphabet[(v >> 18) & 63];
    d[1] = kAlphabet[(v >> 12) & 63];
    d[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    d[3] = '=';
    d += 4;
  }
  return d;
}

// `bytes` must not point into `out`, since the resize may move its buffer.
void base64_append(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  out.resize(at + base64_size(bytes.size()));
  base64_write(out.data() + at, bytes);
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding is looked for in the last group only. Empty text has no group and decodes to an
    // empty string.
    std::size_t padding = 0;
    if (last) {
      if (text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    }
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (k >= 4 - padding) {
        if (c != '=') return std::nullopt;
        // Shifts zero bits in for a padded place so that the real bits land where a full group has
        // them. "TQ==" leaves the low 16 bits zero and gives "M"; "TR==" leaves 0x1000 there and
        // is refused.
        v <<= 6;
        continue;
      }
      const int d = kDecode[static_cast<unsigned char>(c)];
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // Bits that the padding drops must be zero: one text, one byte sequence.
    if ((padding == 1 && (v & 0xff) != 0) || (padding == 2 && (v & 0xffff) != 0)) return std::nullopt;
    out += static_cast<char>((v >> 16) & 0xff);
    if (padding < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (padding < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

std::string base64_data_url(std::string_view head, std::string_view bytes, std::string out) {
  out.clear();
  out.reserve(head.size() + base64_size(bytes.size()));
  out.append(head);
  base64_append(out, bytes);
  return out;
}

std::string png_data_url(std::string_view png) { return base64_data_url("data:image/png;base64,", png); }

}  // namespace velmora
