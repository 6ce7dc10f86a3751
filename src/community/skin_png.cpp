#include "community/skin_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace velmora {
namespace {

constexpr unsigned char kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Plain data only: everything the decoder touches lives here, so a jump back to the setjmp point
// skips no destructor and finds every value in memory.
struct PngDecode {
  const unsigned char* data;
  std::size_t size;
  std::size_t offset;
  std::size_t allocated;       // bytes libpng holds through png_alloc
  std::size_t limit;           // at most this many at once
  std::size_t header_width;
  std::size_t header_height;
  bool slim;                   // the skin is for slim arms, which a 64 × 32 picture lacks
  unsigned char* image;        // the decoded picture, freed by the caller's wrapper
  png_bytep* rows;
};

// Each block carries its size in front so that freeing can give the bytes back to the budget.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp png_alloc(png_structp png, png_alloc_size_t size) {
  auto* d = static_cast<PngDecode*>(png_get_mem_ptr(png));
  if (size > d->limit || d->allocated + size > d->limit) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  d->allocated += size;
  return block + kBlockHeader;
}

void png_release(png_structp png, png_voidp ptr) {
  if (!ptr) return;
  auto* d = static_cast<PngDecode*>(png_get_mem_ptr(png));
  auto* block = static_cast<unsigned char*>(ptr) - kBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  d->allocated -= size;
  std::free(block);
}

void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
  if (length > d->size - d->offset) png_error(png, "truncated");
  std::memcpy(out, d->data + d->offset, length);
  d->offset += length;
}

void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_ignore_warning(png_structp, png_const_charp) {}

enum class DecodeOutcome { ok, invalid, wrong_size, needs_classic };

bool right_size(std::size_t width, std::size_t height) { return width == 64 && (height == 64 || height == 32); }

// The only function with a setjmp point. Reads the header, stops at a wrong size, then decodes the
// whole picture and the chunks after it (not for a 64 × 32 picture with slim arms). `d` keeps the rows and picture for the caller to free.
DecodeOutcome decode_png(PngDecode* d) {
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &png_fail, &png_ignore_warning, d,
                                             &png_alloc, &png_release);
  if (!png) return DecodeOutcome::invalid;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return DecodeOutcome::invalid;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeOutcome::invalid;
  }
  png_set_read_fn(png, d, &png_read_from_memory);
  // Text and other ancillary chunks may not expand beyond the memory budget either.
  png_set_chunk_malloc_max(png, kPngDecoderMemoryLimit);
  png_set_benign_errors(png, 0);
  png_read_info(png, info);
  d->header_width = png_get_image_width(png, info);
  d->header_height = png_get_image_height(png, info);
  if (!right_size(d->header_width, d->header_height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeOutcome::wrong_size;
  }
  if (d->slim && d->header_height == 32) {
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeOutcome::needs_classic;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  d->image = static_cast<unsigned char*>(png_malloc(png, row_bytes * d->header_height));
  d->rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * d->header_height));
  for (std::size_t y = 0; y < d->header_height; ++y) d->rows[y] = d->image + y * row_bytes;
  png_read_image(png, d->rows);
  png_read_end(png, nullptr);
  png_free(png, d->rows);
  png_free(png, d->image);
  d->rows = nullptr;
  d->image = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return DecodeOutcome::ok;
}

// Reads the chunks up to the picture data; false when libpng refuses them.
bool decode_header(PngDecode* d, PngHeader* header) {
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &png_fail, &png_ignore_warning, d,
                                             &png_alloc, &png_release);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, d, &png_read_from_memory);
  png_set_chunk_malloc_max(png, d->limit);
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_benign_errors(png, 0);
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->row_bytes = png_get_rowbytes(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::optional<PngHeader> read_png_header(std::string_view bytes, std::size_t memory_limit) {
  PngDecode d{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, 0, memory_limit, 0, 0, false,
              nullptr, nullptr};
  PngHeader header;
  if (!decode_header(&d, &header)) return std::nullopt;
  return header;
}

bool has_png_signature(std::string_view bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0;
}

Status validate_skin_png(std::string_view bytes, std::string_view variant) {
  if (variant != "classic" && variant != "slim") return error_from_message("Choose Classic or Slim.");
  if (bytes.size() > kSkinPngMaxBytes || !has_png_signature(bytes))
    return error_from_message("Choose a PNG skin under 2 MB.");
  PngDecode d{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, 0, kPngDecoderMemoryLimit, 0, 0,
              variant == "slim", nullptr, nullptr};
  const DecodeOutcome outcome = decode_png(&d);
  // A failed decode left its picture with libpng's allocator; destroying the reader does not
  // know about it, so it goes back here (the budget's own header sits in front of it).
  auto release = [](void* ptr) {
    if (ptr) std::free(static_cast<unsigned char*>(ptr) - kBlockHeader);
  };
  release(d.rows);
  release(d.image);
  if (outcome == DecodeOutcome::wrong_size) return error_from_message("Skin size must be 64 × 64 or 64 × 32 pixels.");
  if (outcome == DecodeOutcome::invalid) return error_from_message("Invalid PNG skin.");
  if (outcome == DecodeOutcome::needs_classic) return error_from_message("A 64 × 32 skin requires Classic arms.");
  return {};
}

}  // namespace velmora
