#include "community/cosmetic_package.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "community/skin_png.h"
#include "platform/large_pages.h"
#include "util/aes_gcm.h"
#include "util/base64.h"
#include "util/hashing.h"
#include "util/json_equal.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using json::OrderedJson;

constexpr std::string_view kMagic = "VMCA0001";
constexpr std::size_t kFixedBytes = 12;

// A non-negative JSON integer.
std::optional<std::uint64_t> whole_number(const OrderedJson& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

const std::string* text_member(const OrderedJson& object, std::string_view key) {
  const OrderedJson& value = json::member_or_null(object, key);
  return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

enum class InflateOutcome { ok, malformed, wrong_size };

// Inflates a zlib stream into at most `expected` + 1 bytes, so a stream that says more than it
// should is cut short instead of filling memory.
InflateOutcome inflate_exactly(std::string_view stream, std::uint64_t expected, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return InflateOutcome::malformed;
  out.assign(static_cast<std::size_t>(expected) + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = Z_OK;
  while (rc == Z_OK && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
  const std::size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  out.resize(produced);
  if (rc == Z_STREAM_END) return produced == expected ? InflateOutcome::ok : InflateOutcome::wrong_size;
  // Output full before the stream ended: it holds more than declared.
  if (rc == Z_OK && z.avail_out == 0) return InflateOutcome::wrong_size;
  return InflateOutcome::malformed;
}

// Entries whose name is exactly `name`; the first one, if any.
const OrderedJson* first_entry_named(const OrderedJson& entries, std::string_view name) {
  for (const auto& entry : entries) {
    const std::string* entry_name = text_member(entry, "name");
    if (entry_name && *entry_name == name) return &entry;
  }
  return nullptr;
}

std::vector<std::string_view> picture_preference(const OrderedJson& type) {
  const std::string* kind = type.is_string() ? &type.get_ref<const std::string&>() : nullptr;
  if (kind && (*kind == "cape" || *kind == "icon")) return {"frames/000.png", "thumbnail.png", "texture.png"};
  if (kind && *kind == "emote") return {"thumbnail.png", "texture.png", "frames/000.png"};
  return {"texture.png", "thumbnail.png", "frames/000.png"};
}

bool is_frame_name(const std::string& name) {
  return name.size() > 6 && name.starts_with("frames/") && name.ends_with(".png");
}

// Positions of n frames spread evenly over `count`, the first one always included.
std::vector<std::size_t> spread(std::size_t count, std::size_t n) {
  std::vector<std::size_t> picked;
  picked.reserve(n);
  for (std::size_t i = 0; i < n; ++i) picked.push_back(i * count / n);
  return picked;
}

std::uint64_t declared_total(const std::vector<const OrderedJson*>& frames, const std::vector<std::size_t>& picked) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  for (std::size_t at : picked) {
    auto size = whole_number(json::member_or_null(*frames[at], "rawSize"));
    if (!size || *size > kMax - total) return kMax;
    total += *size;
  }
  return total;
}

// The frames a cape preview shows: at most 180, fewer while their declared sizes add up to more
// than 24 MiB.
std::vector<const OrderedJson*> select_frames(const std::vector<const OrderedJson*>& frames) {
  const std::size_t count = frames.size();
  if (count < 2) return {};
  std::size_t n = std::min(count, kCapeFramesMax);
  std::vector<std::size_t> picked = spread(count, n);
  while (n >= 2 && declared_total(frames, picked) > kCapeFramesMaxBytes) {
    n = (n + 1) / 2;
    picked = spread(count, n);
  }
  std::vector<const OrderedJson*> selected;
  for (std::size_t at : picked) selected.push_back(frames[at]);
  return selected;
}

constexpr std::string_view kPngAddress = "data:image/png;base64,";

std::uint64_t address_size(std::uint64_t png_size) { return kPngAddress.size() + (png_size + 2) / 3 * 4; }

// A picture as a JSON text holding its data: address (base64 needs no escaping).
void append_address(std::string& out, std::string_view png) {
  out += '"';
  out.append(kPngAddress);
  base64_append(out, png);
  out += '"';
}

double number_or(const OrderedJson& renderer, std::string_view key, double fallback) {
  const OrderedJson& value = json::member_or_null(renderer, key);
  return value.is_number() ? value.get<double>() : fallback;
}

}  // namespace

Result<std::string> read_package_entry(const PackageContext& context, const OrderedJson& entry) {
  auto offset = whole_number(json::member_or_null(entry, "offset"));
  if (!offset) return error_from_message("Invalid offset.");
  auto size = whole_number(json::member_or_null(entry, "size"));
  auto raw_size = whole_number(json::member_or_null(entry, "rawSize"));
  if (!size || !raw_size) return error_from_message("Invalid size.");
  const std::uint64_t length = context.file.size();
  if (*raw_size > kPackageEntryMaxBytes || *offset > length || *size > length ||
      kFixedBytes + context.header_length + *offset + *size > length)
    return error_from_message("Invalid preview bounds.");

  const std::string* key_text = text_member(context.record, "key");
  auto key = base64_decode_strict(key_text ? std::string_view(*key_text) : std::string_view());
  if (!key) return error_from_message("Invalid key.");
  const std::string* nonce_text = text_member(entry, "nonce");
  auto nonce = nonce_text ? base64_decode_strict(*nonce_text) : std::nullopt;
  if (!nonce || nonce->size() != kGcmNonceSize) return error_from_message("Invalid nonce.");
  if (key->size() != kAesKeySize) return error_from_message("Invalid key.");

  const std::string_view payload = context.file.substr(kFixedBytes + context.header_length + *offset, *size);
  auto plain = aes256_gcm_open(*key, *nonce, context.header, payload);
  OPENSSL_cleanse(key->data(), key->size());
  if (!plain) return error_from_message("Asset verification failed.");

  std::string out;
  switch (inflate_exactly(*plain, *raw_size, out)) {
    case InflateOutcome::malformed:
      return error_from_message("Invalid preview.");
    case InflateOutcome::wrong_size:
      return error_from_message("Invalid preview size.");
    case InflateOutcome::ok:
      break;
  }
  return out;
}

Result<CapeSize> check_cape_texture(std::string_view png) {
  auto header = read_png_header(png, kCapePictureMaxBytes);
  if (!header) return error_from_message("Invalid cape PNG");
  const std::uint32_t width = header->width;
  const std::uint32_t height = header->height;
  const bool fits = width >= 64 && width <= 4096 && width % 64 == 0 && height * 2 == width &&
                    header->row_bytes <= kCapePictureMaxBytes / height;
  if (!fits) return error_from_message("Invalid cape dimensions.");
  return CapeSize{width, height};
}

Result<std::string> write_cosmetic_preview(std::string_view file, const OrderedJson& record) {
  if (file.size() < kFixedBytes || file.substr(0, kMagic.size()) != kMagic)
    return error_from_message("Invalid cosmetic package.");
  const std::string* hash = text_member(record, "hash");
  if (!hash || sha256_hex(file) != *hash) return error_from_message("Invalid cosmetic package.");

  const auto* length_bytes = reinterpret_cast<const unsigned char*>(file.data() + 8);
  const std::size_t header_length = (std::size_t{length_bytes[0]} << 24) | (std::size_t{length_bytes[1]} << 16) |
                                    (std::size_t{length_bytes[2]} << 8) | std::size_t{length_bytes[3]};
  if (header_length > kPackageHeaderMaxBytes || kFixedBytes + header_length > file.size())
    return error_from_message("Invalid cosmetic header.");
  const std::string_view header_bytes = file.substr(kFixedBytes, header_length);
  auto header = json::parse_ordered_value(header_bytes);
  if (!header) return error_from_message("Invalid cosmetic header.");

  for (std::string_view key : {"id", "renderer", "assetVersion"}) {
    if (!json::same_json(json::member_or_null(*header, key), json::member_or_null(record, key)))
      return error_from_message("Cosmetic identity mismatch.");
  }
  const OrderedJson& entries = json::member_or_null(*header, "entries");
  if (!entries.is_array()) return error_from_message("Invalid cosmetic records.");

  const OrderedJson& type = json::member_or_null(record, "type");
  const OrderedJson* main_entry = nullptr;
  for (std::string_view name : picture_preference(type)) {
    if ((main_entry = first_entry_named(entries, name))) break;
  }
  if (!main_entry) return error_from_message("Preview unavailable.");

  const PackageContext context{file, header_length, header_bytes, record};
  auto picture = read_package_entry(context, *main_entry);
  if (!picture) return picture.error();
  if (!has_png_signature(*picture)) return error_from_message("Invalid preview image.");

  OrderedJson animation = nullptr;
  if (type == "emote") {
    if (const OrderedJson* entry = first_entry_named(entries, "animation.json")) {
      auto content = read_package_entry(context, *entry);
      if (!content) return content.error();
      if (content->size() > kAnimationMaxBytes) return error_from_message("Animation too large.");
      auto parsed = json::parse_ordered_value(*content);
      if (!parsed) return error_from_message("Invalid animation.");
      animation = std::move(*parsed);
    }
  }

  const bool cape = type == "cape";
  std::vector<const OrderedJson*> selected;
  CapeSize reference;
  if (cape) {
    std::vector<const OrderedJson*> frames;
    for (const auto& entry : entries) {
      const std::string* name = text_member(entry, "name");
      if (name && is_frame_name(*name)) frames.push_back(&entry);
    }
    std::stable_sort(frames.begin(), frames.end(), [](const OrderedJson* a, const OrderedJson* b) {
      return *text_member(*a, "name") < *text_member(*b, "name");
    });
    auto size = check_cape_texture(*picture);
    if (!size) return size.error();
    reference = *size;
    selected = select_frames(frames);
  }

  const OrderedJson& renderer = json::member_or_null(record, "renderer");
  double fps = 0.0;
  if (!selected.empty()) {
    const double declared_frames = std::max(number_or(renderer, "frames", 1.0), 1.0);
    fps = number_or(renderer, "fps", 10.0) * static_cast<double>(selected.size()) / declared_frames;
  }
  const OrderedJson fps_value = fps;

  // The selected frames' declared sizes add up to at most 24 MiB (select_frames), and a frame
  // that inflates to another size is refused, so the text's size is known before it is written.
  std::uint64_t size = 96 + address_size(picture->size()) + json::compact_size(renderer) + json::compact_size(type) +
                       json::compact_size(animation) + json::compact_size(fps_value);
  for (const OrderedJson* frame : selected)
    size += 3 + address_size(whole_number(json::member_or_null(*frame, "rawSize")).value_or(0));
  std::string out;
  reserve_large(out, static_cast<std::size_t>(size));
  out += R"({"image":)";
  append_address(out, *picture);
  out += R"(,"renderer":)";
  json::append_compact(out, renderer);
  out += cape ? R"(,"cape":true,"type":)" : R"(,"cape":false,"type":)";
  json::append_compact(out, type);
  out += R"(,"animation":)";
  json::append_compact(out, animation);
  out += R"(,"capeFrames":[)";
  for (std::size_t i = 0; i < selected.size(); ++i) {
    auto content = read_package_entry(context, *selected[i]);
    if (!content) return content.error();
    auto frame_size = check_cape_texture(*content);
    if (!frame_size) return frame_size.error();
    if (frame_size->width != reference.width || frame_size->height != reference.height)
      return error_from_message("Cape frame dimensions differ.");
    if (i > 0) out += ',';
    append_address(out, *content);
  }
  out += R"(],"capeFps":)";
  json::append_compact(out, fps_value);
  out += '}';
  return out;
}

Result<OrderedJson> parse_cosmetic_package(std::string_view file, const OrderedJson& record) {
  auto text = write_cosmetic_preview(file, record);
  if (!text) return text.error();
  return json::parse_ordered_value(*text);
}

}  // namespace velmora
