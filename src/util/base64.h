#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", padded with "=").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string base64_encode(std::string_view bytes);
// The base64 of `bytes` appended to `out`.
void base64_append(std::string& out, std::string_view bytes);

// The length of the base64 of `size` bytes.
constexpr std::size_t base64_size(std::size_t size) { return (size + 2) / 3 * 4; }
// Writes the base64 of `bytes` at `out`, which has room for base64_size(bytes.size()) characters;
// answers the end of what was written.
char* base64_write(char* out, std::string_view bytes);

// The bytes of `text`, or nothing unless it is strict standard base64: a multiple of four
// characters, padding where the length needs it, no white space, no other alphabet, no data left
// in the bits that padding drops.
std::optional<std::string> base64_decode_strict(std::string_view text);

// A data: address, `head` (e.g. "data:audio/ogg;base64,") followed by the base64 of `bytes`,
// written into one buffer of its final size: `buffer`'s own reservation when it is large enough
// (its text is replaced).
std::string base64_data_url(std::string_view head, std::string_view bytes, std::string buffer = {});

// "data:image/png;base64," followed by the base64 of the bytes.
std::string png_data_url(std::string_view png);

}  // namespace velmora
