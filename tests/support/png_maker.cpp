#include "support/png_maker.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace velmora::test {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The PNG of `height` copies of `row` (its filter byte included).
std::string encode(std::uint32_t width, std::uint32_t height, char depth, char colour_type,
                   const std::vector<unsigned char>& row) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::string compressed;
  std::vector<unsigned char> buffer(1 << 16);
  auto drain = [&](int flush) {
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      compressed.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = const_cast<unsigned char*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    drain(Z_NO_FLUSH);
  }
  drain(Z_FINISH);
  deflateEnd(&z);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  header.push_back(depth);
  header.push_back(colour_type);
  header += std::string("\x00\x00\x00", 3);  // deflate, adaptive filtering, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", compressed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace

std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgba) {
  std::vector<unsigned char> row(1 + 4 * static_cast<std::size_t>(width));
  for (std::size_t x = 0; x < width; ++x) {
    for (int c = 0; c < 4; ++c) row[1 + 4 * x + c] = static_cast<unsigned char>(rgba >> (24 - 8 * c));
  }
  return encode(width, height, 8, 6, row);
}

std::string black_and_white_png(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> row(1 + (static_cast<std::size_t>(width) + 7) / 8, 0x55);
  row[0] = 0;
  return encode(width, height, 1, 0, row);
}

}  // namespace velmora::test
