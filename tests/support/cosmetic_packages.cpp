/*
 * Builds package files in memory together with their catalogue records, and pads PNGs to an exact
 * size. build_package() first compresses the entries and lays them out, then fixes the header
 * text, and only then seals, because each payload authenticates that exact text. The record's hash
 * comes last, over the finished file, so changing the file afterwards calls for rehash().
 */
#include "support/cosmetic_packages.h"

#include <zlib.h>

#include <stdexcept>

#include "core/app_config.h"
#include "support/png_maker.h"
#include "util/aes_gcm.h"
#include "util/base64.h"
#include "util/hashing.h"
#include "util/json_write.h"

namespace velmora::test {
namespace {

std::string big_endian(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
  return out;
}

// Distinct, repeatable bytes for keys and nonces.
std::string pattern(std::size_t size, unsigned seed) {
  // Seed 1 starts with the bytes 34, 41, 48. build_package() uses seed 1 for the key and i + 2 for
  // the nonce of entry i.
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((seed * 31 + i * 7 + 3) & 0xff);
  return out;
}

}  // namespace

std::string zlib_stream(const std::string& content, int level) {
  // compress2 reads size as the room available and writes back the length used, so the buffer
  // starts at the worst case and is trimmed afterwards.
  uLongf size = compressBound(content.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
                content.size(), level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

std::string package_url(const std::string& id) {
  std::string name = id;
  for (char& c : name)
    if (c == ':') c = '-';
  return "https://" + std::string(kVelmoraServiceHost) + "/cosmetics/" + name + ".vmca";
}

BuiltPackage build_package(const PackageSpec& spec) {
  const std::string key = pattern(kAesKeySize, 1);
  std::vector<std::string> streams;
  json::OrderedJson entries = json::OrderedJson::array();
  std::size_t offset = 0;
  for (std::size_t i = 0; i < spec.entries.size(); ++i) {
    const PackageEntry& entry = spec.entries[i];
    streams.push_back(entry.raw ? entry.content : zlib_stream(entry.content, entry.level));
    // Offsets count from the start of the payloads, not of the file. With gap 3, a 16-byte tag and
    // streams of 10 and 20 bytes, the entries get offset 3, size 26 and offset 32, size 36.
    offset += spec.gap;
    const std::size_t size = streams.back().size() + kGcmTagSize;
    entries.push_back({{"name", entry.name},
                       {"offset", offset},
                       {"size", size},
                       {"rawSize", entry.content.size()},
                       {"nonce", base64_encode(pattern(kGcmNonceSize, static_cast<unsigned>(i) + 2))}});
    offset += size;
  }
  json::OrderedJson header = {{"id", spec.id}, {"renderer", spec.renderer}, {"assetVersion", spec.asset_version},
                              {"entries", entries}};
  // An edit changes only what the header claims; the payloads are still placed and sealed by the
  // layout computed above.
  if (spec.edit_header) spec.edit_header(header);
  const std::string header_text = json::to_compact(header);

  BuiltPackage built;
  built.header_length = header_text.size();
  // Eight bytes of magic and four of header length come before the header text.
  built.payload_start = 12 + header_text.size();
  built.file = "VMCA0001" + big_endian(static_cast<std::uint32_t>(header_text.size())) + header_text;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    built.file.append(spec.gap, '\0');
    // The nonce must be derived exactly as in the header entry above, or the payload cannot be
    // opened with the nonce listed there.
    auto sealed = aes256_gcm_seal(key, pattern(kGcmNonceSize, static_cast<unsigned>(i) + 2), header_text, streams[i]);
    if (!sealed) throw std::runtime_error("sealing failed");
    built.file += *sealed;
  }
  // These fields come from the spec, not from the edited header, so edit_header can make the two
  // disagree.
  built.record = {{"id", spec.id},
                  {"enabled", true},
                  {"url", package_url(spec.id.is_string() ? spec.id.get<std::string>() : "item")},
                  {"hash", sha256_hex(built.file)},
                  {"type", spec.type},
                  {"renderer", spec.renderer},
                  {"assetVersion", spec.asset_version},
                  {"key", base64_encode(key)}};
  return built;
}

void rehash(BuiltPackage& package) { package.record["hash"] = sha256_hex(package.file); }

std::string padded_png(const std::string& png, std::size_t size, bool noise) {
  const std::size_t end = find_chunk(png, "IEND");
  if (end == std::string::npos || size < png.size() + 16) throw std::runtime_error("cannot pad this PNG");
  // A chunk costs 12 bytes besides its data: length, type and checksum. Padding 100 bytes to 200
  // leaves 88 of data, of which "pad" and its zero byte take 4.
  const std::size_t data = size - png.size() - 12;
  std::string chunk = big_endian(static_cast<std::uint32_t>(data)) + "tEXt" + "pad" + std::string(1, '\0');
  if (noise) {
    // Seeded from the size alone, so the same size gives the same noise.
    std::uint32_t state = static_cast<std::uint32_t>(size) * 2654435761u + 1;
    for (std::size_t i = 4; i < data; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      chunk += static_cast<char>(state >> 24);
    }
  } else {
    chunk.append(data - 4, 'x');
  }
  // A PNG checksum covers the type and data but not the length, hence the skipped four bytes.
  const std::uint32_t crc = png_crc(std::string_view(chunk).substr(4));
  chunk += big_endian(crc);
  return png.substr(0, end) + chunk + png.substr(end);
}

}  // namespace velmora::test
