/*
 * Writes PNG pictures through libpng into a string, and finds or patches chunks in the raw bytes.
 * make_png computes the pixel rows and owns the buffers that write_png fills. with_header_size
 * locates IHDR, overwrites the size and then recomputes the checksum, so the header disagrees with
 * the picture data while its CRC still holds.
 */
#include "support/png_maker.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <stdexcept>
#include <vector>

namespace velmora::test {
namespace {

void append_to(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void no_flush(png_structp) {}

void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

// Plain data only between setjmp and longjmp.
bool write_png(const PngShape& shape, std::string* out, const std::vector<png_bytep>* rows, const std::string* text) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error jumps back to this setjmp without running destructors, which is why the strings
  // and vectors belong to the caller and arrive as pointers.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, &append_to, &no_flush);
  png_set_IHDR(png, info, shape.width, shape.height, shape.bit_depth, shape.color_type,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  if (shape.color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 4);
  png_text chunk{};
  if (text) {
    chunk.compression = PNG_TEXT_COMPRESSION_zTXt;
    chunk.key = const_cast<char*>("Comment");
    chunk.text = const_cast<char*>(text->data());
    chunk.text_length = text->size();
    png_set_text(png, info, &chunk, 1);
  }
  png_write_info(png, info);
  // Runs the Adam7 passes itself when the picture is interlaced, so the rows are handed over once.
  png_write_image(png, const_cast<png_bytepp>(rows->data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string make_png(const PngShape& shape) {
  int channels = 4;
  if (shape.color_type == PNG_COLOR_TYPE_RGB) channels = 3;
  if (shape.color_type == PNG_COLOR_TYPE_PALETTE || shape.color_type == PNG_COLOR_TYPE_GRAY) channels = 1;
  // Rounds a row's bits up to whole bytes: 5 palette pixels at 2 bits are 10 bits, and (10 + 7) /
  // 8 gives 2 bytes.
  const std::size_t row_bytes = (static_cast<std::size_t>(shape.width) * channels * shape.bit_depth + 7) / 8;
  std::vector<png_byte> pixels(row_bytes * shape.height);
  // Palette bytes stay within the four entries write_png defines: the expression reduces to (i +
  // seed) % 4, so seed 1 gives 1, 2, 3, 0.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = shape.color_type == PNG_COLOR_TYPE_PALETTE ? static_cast<png_byte>((i + shape.seed) % 4 * 0x40 >> 6)
                                                           : static_cast<png_byte>(i * 7 + shape.seed * 31);
  std::vector<png_bytep> rows(shape.height);
  for (std::size_t y = 0; y < shape.height; ++y) rows[y] = pixels.data() + y * row_bytes;
  // A run of one letter compresses very well, so a large text adds little to the file.
  std::string text(shape.ztxt_bytes, 'a');
  std::string out;
  if (!write_png(shape, &out, &rows, shape.ztxt_bytes ? &text : nullptr)) throw std::runtime_error("libpng could not write the test PNG");
  return out;
}

std::uint32_t png_crc(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // PNG's CRC starts from all ones and is inverted at the end, so empty input gives 0.
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::size_t find_chunk(std::string_view png, std::string_view type) {
  // The first chunk follows the 8-byte signature.
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
    const std::uint32_t length = b(at) << 24 | b(at + 1) << 16 | b(at + 2) << 8 | b(at + 3);
    if (png.substr(at + 4, 4) == type) return at;
    // Steps over length, type and CRC (4 bytes each) plus the data: from IHDR at 8 with 13 data
    // bytes, the next chunk is at 33.
    at += 12 + length;
  }
  return std::string_view::npos;
}

std::string with_header_size(std::string png, std::uint32_t width, std::uint32_t height) {
  const std::size_t ihdr = find_chunk(png, "IHDR");
  put_u32(png, ihdr + 8, width);
  put_u32(png, ihdr + 12, height);
  // Must come after both size writes, because the CRC covers the type and the 13 data bytes. With
  // IHDR at 8, it is stored at 29.
  put_u32(png, ihdr + 8 + 13, png_crc(std::string_view(png).substr(ihdr + 4, 4 + 13)));
  return png;
}

}  // namespace velmora::test
