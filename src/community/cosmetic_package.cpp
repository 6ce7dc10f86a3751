/*
 * Turns a downloaded cosmetic package into preview JSON. The file's magic and hash are checked
 * first, then a plan names the entries to use, and each of these is bounds-checked, decrypted and
 * inflated on its own. The pictures go into a text with numbered places: the main picture in place
 * 0 and the cape frames after it. The value form is made by parsing that finished text, so both
 * forms pass the same checks.
 */
#include "community/cosmetic_package.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include <optional>

#include "community/preview_layout.h"
#include "community/skin_png.h"
#include "util/aes_gcm.h"
#include "util/base64.h"
#include "util/hashing.h"
#include "util/json_equal.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using json::OrderedJson;

enum class InflateOutcome { ok, malformed, wrong_size };

// Inflates a zlib stream into at most `expected` + 1 bytes, so a stream that says more than it
// should is cut short instead of filling memory.
InflateOutcome inflate_exactly(std::string_view stream, std::uint64_t expected, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return InflateOutcome::malformed;
  // The spare byte tells a full stream from an overlong one. With 10 bytes expected the buffer
  // holds 11: a correct stream ends with one byte free, a longer one fills it. The caller has
  // already capped the expected size, which bounds this allocation.
  out.assign(static_cast<std::size_t>(expected) + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The loop stops at the stream's end, on an error or when the output is full. Input that runs
  // out early makes zlib return something other than Z_OK, so a truncated stream ends as
  // malformed.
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

}  // namespace

Result<std::string> read_package_entry(const PackageContext& context, const OrderedJson& entry) {
  auto offset = whole_number(json::member_or_null(entry, "offset"));
  if (!offset) return error_from_message("Invalid offset.");
  auto size = whole_number(json::member_or_null(entry, "size"));
  auto raw_size = whole_number(json::member_or_null(entry, "rawSize"));
  if (!size || !raw_size) return error_from_message("Invalid size.");
  const std::uint64_t length = context.file.size();
  // Offset and size are each compared with the file length before they are added, so the sum
  // cannot wrap around. If the fixed part and header take 300 bytes of a 1000-byte file, offset
  // 500 with size 200 ends exactly at 1000 and passes, while size 201 is refused.
  if (*raw_size > kPackageEntryMaxBytes || *offset > length || *size > length ||
      kPackageFixedBytes + context.header_length + *offset + *size > length)
    return error_from_message("Invalid preview bounds.");

  const std::string* key_text = text_member(context.record, "key");
  auto key = base64_decode_strict(key_text ? std::string_view(*key_text) : std::string_view());
  if (!key) return error_from_message("Invalid key.");
  const std::string* nonce_text = text_member(entry, "nonce");
  auto nonce = nonce_text ? base64_decode_strict(*nonce_text) : std::nullopt;
  if (!nonce || nonce->size() != kGcmNonceSize) return error_from_message("Invalid nonce.");
  // Tested after the nonce, so an entry with a bad nonce and a key of the wrong length reports the
  // nonce.
  if (key->size() != kAesKeySize) return error_from_message("Invalid key.");

  const std::string_view payload = context.file.substr(kPackageFixedBytes + context.header_length + *offset, *size);
  auto plain = aes256_gcm_open(*key, *nonce, context.header, payload);
  // Wipes the decoded key before the outcome is examined, so success and failure both clear it.
  // The key text in the record is untouched.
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
  // The order matters: a width of at least 64 that equals twice the height rules out a zero height
  // before the division. Thus 128 by 64 fits and 96 by 48 does not. Dividing the limit avoids
  // multiplying row size by height; at 4096 by 2048 a row may take 32,768 bytes.
  const bool fits = width >= 64 && width <= 4096 && width % 64 == 0 && height * 2 == width &&
                    header->row_bytes <= kCapePictureMaxBytes / height;
  if (!fits) return error_from_message("Invalid cape dimensions.");
  return CapeSize{width, height};
}

namespace {

// The decoded content of a cape frame entry, a cape picture of the `reference` size.
Result<std::string> read_cape_frame(const PackageContext& context, const OrderedJson& entry, CapeSize reference) {
  auto content = read_package_entry(context, entry);
  if (!content) return content.error();
  auto size = check_cape_texture(*content);
  if (!size) return size.error();
  // Frames must match the main picture exactly: a 128 by 64 frame is valid alone but refused
  // beside a 64 by 32 cape.
  if (size->width != reference.width || size->height != reference.height)
    return error_from_message("Cape frame dimensions differ.");
  return content;
}

}  // namespace

Result<json::WrittenText> write_cosmetic_preview(std::string_view file, const OrderedJson& record) {
  if (file.size() < kPackageFixedBytes || file.substr(0, kPackageMagic.size()) != kPackageMagic)
    return error_from_message("Invalid cosmetic package.");
  const std::string* hash = text_member(record, "hash");
  // The hash covers the whole file and is compared before the header is planned or an entry
  // decrypted. A record without a hash is refused, and the comparison is exact, letter case
  // included.
  if (!hash || sha256_hex(file) != *hash) return error_from_message("Invalid cosmetic package.");
  auto plan = plan_preview(file, record);
  if (!plan) return plan.error();

  // Holds views and a reference, not copies, so the file, the plan and the record must outlive
  // every entry read.
  const PackageContext context{file, plan->header_length, plan->header_bytes, record};
  auto picture = read_package_entry(context, plan->entry(plan->main));
  if (!picture) return picture.error();
  if (!has_png_signature(*picture)) return error_from_message("Invalid preview image.");

  // Stays JSON null when the plan names no animation.
  OrderedJson animation = nullptr;
  if (plan->animation) {
    auto content = read_package_entry(context, plan->entry(*plan->animation));
    if (!content) return content.error();
    // Entries may inflate to 16,777,216 bytes, but an animation is held to 2,000,000, tested
    // before the costlier parse.
    if (content->size() > kAnimationMaxBytes) return error_from_message("Animation too large.");
    auto parsed = json::parse_ordered_value(*content);
    if (!parsed) return error_from_message("Invalid animation.");
    animation = std::move(*parsed);
  }

  // Remains 0 by 0 for anything but a cape. No accepted frame has that size, so frames without a
  // cape would fail the comparison.
  CapeSize reference;
  if (plan->cape) {
    auto size = check_cape_texture(*picture);
    if (!size) return size.error();
    reference = *size;
  }

  PreviewText text(*plan, record, picture->size(), animation);
  // Every place must be written: the text's places are not filled beforehand.
  if (!text.put(0, *picture)) return error_from_message("Invalid size.");
  // Each frame is decoded, stored and released before the next, so only one is held beside the
  // main picture. Frame 0 goes to place 1, because place 0 is taken.
  for (std::size_t i = 0; i < plan->frames.size(); ++i) {
    auto frame = read_cape_frame(context, plan->entry(plan->frames[i]), reference);
    if (!frame) return frame.error();
    if (!text.put(i + 1, *frame)) return error_from_message("Invalid size.");
  }
  return std::move(text).take();
}

Result<OrderedJson> parse_cosmetic_package(std::string_view file, const OrderedJson& record) {
  auto text = write_cosmetic_preview(file, record);
  if (!text) return text.error();
  return json::parse_ordered_value(text->text());
}

}  // namespace velmora
