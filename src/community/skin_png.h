#pragma once
// The check that a PNG file is a usable Minecraft skin, decoded with libpng under a fixed memory
// limit, and the header reader the cape checks use. libpng's error jumps never leave skin_png.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kSkinPngMaxBytes = 2'097'152;
inline constexpr std::size_t kPngDecoderMemoryLimit = 4'194'304;

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t row_bytes = 0;  // bytes of one decoded row in the file's own pixel format
};

// The size of a PNG picture from the chunks before its picture data, read with at most
// `memory_limit` bytes held by the decoder; nothing when it does not decode that far.
std::optional<PngHeader> read_png_header(std::string_view bytes, std::size_t memory_limit);

// True when the bytes are at least 8 long and begin with the PNG signature.
bool has_png_signature(std::string_view bytes);

// Nothing, or why the PNG is not a usable skin for the variant ("classic" or "slim"):
// "Choose Classic or Slim.", "Choose a PNG skin under 2 MB.", "Invalid PNG skin.",
// "Skin size must be 64 × 64 or 64 × 32 pixels.", "A 64 × 32 skin requires Classic arms.".
// The header is read first; the whole picture is decoded only once its size is right.
Status validate_skin_png(std::string_view bytes, std::string_view variant);

}  // namespace velmora
