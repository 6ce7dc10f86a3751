#pragma once
// PNG files written with libpng at test time, and the broken variants the skin checks must refuse.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::test {

struct PngShape {
  std::uint32_t width = 64;
  std::uint32_t height = 64;
  int color_type = 6;  // PNG_COLOR_TYPE_RGBA; 3 = palette, 2 = RGB, 0 = grey
  int bit_depth = 8;
  bool interlaced = false;
  std::uint8_t seed = 1;  // varies the pixels, so two shapes make two different files
  std::size_t ztxt_bytes = 0;  // a compressed text chunk of this many zero bytes before the picture
};

std::string make_png(const PngShape& shape = {});

// CRC-32 of PNG chunks (over type and data).
std::uint32_t png_crc(std::string_view bytes);

// The same file with the IHDR's width and height replaced (its CRC made right again).
std::string with_header_size(std::string png, std::uint32_t width, std::uint32_t height);

// Offset of the first chunk of this type (its length field), or npos.
std::size_t find_chunk(std::string_view png, std::string_view type);

}  // namespace velmora::test
