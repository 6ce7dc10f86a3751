#pragma once
// Real PNG files made at test time: one colour, any size (rows are deflated one by one, so a
// picture of 20,000 x 20,000 pixels costs a few hundred kilobytes, not gigabytes).

#include <cstdint>
#include <string>

namespace velmora::test {

// An RGBA PNG of width x height pixels, all of the colour 0xRRGGBBAA.
std::string solid_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgba);
// A 1-bit grey PNG of width x height pixels in stripes; small even for huge sizes.
std::string black_and_white_png(std::uint32_t width, std::uint32_t height);

}  // namespace velmora::test
