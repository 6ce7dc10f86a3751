#include "imports/pack_prepare.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace velmora {
namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (auto& byte : out) byte = static_cast<char>(random());
  return out;
}

std::string text_bytes(std::size_t size) {
  std::string out;
  for (int line = 0; out.size() < size; ++line) out += "option_" + std::to_string(line % 500) + " = " + std::to_string(line * 7) + "\n";
  out.resize(size);
  return out;
}

// The bytes a raw deflate stream holds; none when the stream is damaged or has trailing bytes.
std::optional<std::string> inflate_raw(const std::string& deflated, std::size_t size) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out(size + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = inflate(&stream, Z_FINISH);
  const bool whole = code == Z_STREAM_END && stream.avail_in == 0;
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

constexpr std::size_t MiB = 1u << 20;

// The stream the export writes for `data`: stored blocks for a file that looks incompressible,
// else level 6.
std::optional<std::string> deflate_raw(std::string_view data) {
  if (looks_incompressible(data)) {
    std::string out(stored_stream_size(data.size()), '\0');
    read_stored_stream(data, 0, out.data(), out.size());
    return out;
  }
  PackBuffer out;
  auto size = deflate_into(data, out);
  if (!size) return std::nullopt;
  return std::string(out.data.get(), *size);
}

// Already-compressed bytes are stored rather than searched, but any stretch that shrinks keeps the
// whole file compressed; every stream inflates back to the exact bytes.
TEST(PackDeflate, StoresOnlyWhatCannotShrink) {
  struct Case {
    const char* name;
    std::string bytes;
    double most;  // largest deflated size allowed, as a share of the input
  };
  const Case cases[] = {
      {"empty", "", 1},
      {"random below the sampled size", random_bytes(MiB - 1, 1), 1.01},
      {"random, sampled", random_bytes(4 * MiB, 2), 1.001},
      {"random, whole stored blocks", random_bytes(65535 * 20, 7), 1.001},
      {"random, one byte into a last block", random_bytes(65535 * 20 + 1, 8), 1.001},
      {"zeros", std::string(4 * MiB, '\0'), 0.01},
      {"random then text", random_bytes(3 * MiB, 3) + text_bytes(3 * MiB), 0.6},
      {"text then random", text_bytes(3 * MiB) + random_bytes(3 * MiB, 4), 0.6},
      {"random with a short text stretch", random_bytes(3 * MiB, 5) + text_bytes(MiB) + random_bytes(3 * MiB, 6), 0.9},
  };
  // One buffer serves every case in turn, as the export reuses them: what an earlier, longer stream
  // left in it must not leak into a later one. Stored streams are read in uneven pieces, as the
  // archive writer asks for them.
  PackBuffer reused;
  reused.reserve(8 * MiB, 0);
  std::memset(reused.data.get(), 'x', reused.capacity);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto deflated = deflate_raw(c.bytes);
    ASSERT_TRUE(deflated);
    auto inflated = inflate_raw(*deflated, c.bytes.size());
    ASSERT_TRUE(inflated);
    EXPECT_TRUE(*inflated == c.bytes);
    EXPECT_LE(static_cast<double>(deflated->size()), c.most * static_cast<double>(c.bytes.size()) + 16);
    if (looks_incompressible(c.bytes)) {
      ASSERT_EQ(stored_stream_size(c.bytes.size()), deflated->size());
      std::string pieces;
      char piece[70'001];
      for (std::size_t n = 1; pieces.size() < deflated->size(); n = n * 7 % sizeof piece + 1) {
        pieces.append(piece, read_stored_stream(c.bytes, pieces.size(), piece, n));
      }
      EXPECT_EQ(read_stored_stream(c.bytes, pieces.size(), piece, sizeof piece), 0u);
      EXPECT_TRUE(pieces == *deflated);
      continue;
    }
    auto length = deflate_into(c.bytes, reused);
    ASSERT_TRUE(length);
    EXPECT_TRUE(std::string_view(reused.data.get(), *length) == *deflated);
  }
}

}  // namespace
}  // namespace velmora
