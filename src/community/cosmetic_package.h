#pragma once
// Cosmetic package files: "VMCA0001", a big-endian header length H, H bytes of JSON header, then
// the entries' payloads. Each payload is a zlib stream sealed with AES-256-GCM under the key of
// the cosmetic's catalogue record, the entry's own nonce and the header bytes as associated data.
// The key travels in the public catalogue, so the sealing proves nothing by itself: the package
// is trusted only because its SHA-256 equals the catalogue record's `hash`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/json_answer.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kPackageMagic = "VMCA0001";
inline constexpr std::size_t kPackageHeaderMaxBytes = 262'144;
inline constexpr std::uint64_t kPackageEntryMaxBytes = 16'777'216;
inline constexpr std::size_t kAnimationMaxBytes = 2'000'000;
inline constexpr std::size_t kCapeFramesMax = 180;
inline constexpr std::uint64_t kCapeFramesMaxBytes = 25'165'824;
inline constexpr std::size_t kCapePictureMaxBytes = 67'108'864;

// What every entry of one package is read against.
struct PackageContext {
  std::string_view file;             // the whole package
  std::size_t header_length = 0;     // H
  std::string_view header;           // the H header bytes as stored
  const json::OrderedJson& record;   // the cosmetic's catalogue record (its `key`)
};

// The decoded content of one entry of the header's `entries`. Failures: "Invalid offset.",
// "Invalid size.", "Invalid preview bounds.", "Invalid key.", "Invalid nonce.",
// "Asset verification failed.", "Invalid preview.", "Invalid preview size.".
Result<std::string> read_package_entry(const PackageContext& context, const json::OrderedJson& entry);

struct CapeSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size of a cape picture: a multiple of 64 from 64 to 4,096 wide, half as high, its decoded
// buffer at most 64 MiB. Failures: "Invalid cape PNG" (no full stop), "Invalid cape dimensions.".
Result<CapeSize> check_cape_texture(std::string_view png);

// Verifies a downloaded package against its catalogue record and writes the preview as compact
// JSON: {"image", "renderer", "cape", "type", "animation", "capeFrames", "capeFps"}, the pictures
// as data: addresses base64-encoded straight into the text, which is written once at its size.
Result<json::WrittenText> write_cosmetic_preview(std::string_view file, const json::OrderedJson& record);

// The same preview as a value.
Result<json::OrderedJson> parse_cosmetic_package(std::string_view file, const json::OrderedJson& record);

}  // namespace velmora
