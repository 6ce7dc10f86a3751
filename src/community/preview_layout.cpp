#include "community/preview_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "community/cosmetic_package.h"
#include "platform/large_pages.h"
#include "util/base64.h"
#include "util/json_equal.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using json::OrderedJson;

constexpr std::string_view kPngAddress = "data:image/png;base64,";

// The first entry named exactly `name`.
std::optional<std::size_t> first_entry_named(const OrderedJson& entries, std::string_view name) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string* entry_name = text_member(entries[i], "name");
    if (entry_name && *entry_name == name) return i;
  }
  return std::nullopt;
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

std::uint64_t declared_total(const OrderedJson& entries, const std::vector<std::size_t>& frames,
                             const std::vector<std::size_t>& picked) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  for (std::size_t at : picked) {
    auto size = whole_number(json::member_or_null(entries[frames[at]], "rawSize"));
    if (!size || *size > kMax - total) return kMax;
    total += *size;
  }
  return total;
}

// The frames a cape preview shows, in name order: at most 180, fewer while their declared sizes
// add up to more than 24 MiB.
std::vector<std::size_t> select_frames(const OrderedJson& entries) {
  std::vector<std::size_t> frames;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string* name = text_member(entries[i], "name");
    if (name && is_frame_name(*name)) frames.push_back(i);
  }
  std::stable_sort(frames.begin(), frames.end(), [&](std::size_t a, std::size_t b) {
    return *text_member(entries[a], "name") < *text_member(entries[b], "name");
  });
  const std::size_t count = frames.size();
  if (count < 2) return {};
  std::size_t n = std::min(count, kCapeFramesMax);
  std::vector<std::size_t> picked = spread(count, n);
  while (n >= 2 && declared_total(entries, frames, picked) > kCapeFramesMaxBytes) {
    n = (n + 1) / 2;
    picked = spread(count, n);
  }
  std::vector<std::size_t> selected;
  for (std::size_t at : picked) selected.push_back(frames[at]);
  return selected;
}

double number_or(const OrderedJson& renderer, std::string_view key, double fallback) {
  const OrderedJson& value = json::member_or_null(renderer, key);
  return value.is_number() ? value.get<double>() : fallback;
}

}  // namespace

std::optional<std::uint64_t> whole_number(const OrderedJson& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

const std::string* text_member(const OrderedJson& object, std::string_view key) {
  const OrderedJson& value = json::member_or_null(object, key);
  return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

std::size_t package_header_length(std::string_view file) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data() + 8);
  return (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) |
         std::size_t{bytes[3]};
}

const OrderedJson& PreviewPlan::entry(std::size_t position) const { return header["entries"][position]; }

Result<PreviewPlan> plan_preview(std::string_view file, const OrderedJson& record) {
  PreviewPlan plan;
  plan.header_length = package_header_length(file);
  if (plan.header_length > kPackageHeaderMaxBytes || kPackageFixedBytes + plan.header_length > file.size())
    return error_from_message("Invalid cosmetic header.");
  plan.header_bytes = file.substr(kPackageFixedBytes, plan.header_length);
  auto header = json::parse_ordered_value(plan.header_bytes);
  if (!header) return error_from_message("Invalid cosmetic header.");
  plan.header = std::move(*header);

  for (std::string_view key : {"id", "renderer", "assetVersion"}) {
    if (!json::same_json(json::member_or_null(plan.header, key), json::member_or_null(record, key)))
      return error_from_message("Cosmetic identity mismatch.");
  }
  const OrderedJson& entries = json::member_or_null(plan.header, "entries");
  if (!entries.is_array()) return error_from_message("Invalid cosmetic records.");

  const OrderedJson& type = json::member_or_null(record, "type");
  std::optional<std::size_t> main;
  for (std::string_view name : picture_preference(type)) {
    if ((main = first_entry_named(entries, name))) break;
  }
  if (!main) return error_from_message("Preview unavailable.");
  plan.main = *main;
  if (type == "emote") plan.animation = first_entry_named(entries, "animation.json");
  plan.cape = type == "cape";
  if (plan.cape) plan.frames = select_frames(entries);
  return plan;
}

PreviewText::PreviewText(const PreviewPlan& plan, const OrderedJson& record, std::uint64_t picture_size,
                         const OrderedJson& animation) {
  const OrderedJson& renderer = json::member_or_null(record, "renderer");
  const OrderedJson& type = json::member_or_null(record, "type");
  double fps = 0.0;
  if (!plan.frames.empty()) {
    const double declared_frames = std::max(number_or(renderer, "frames", 1.0), 1.0);
    fps = number_or(renderer, "fps", 10.0) * static_cast<double>(plan.frames.size()) / declared_frames;
  }

  // The parts between the pictures, each starting where the previous picture's base64 ends.
  std::vector<std::string> joins(1, R"({"image":")" + std::string(kPngAddress));
  std::string middle = R"(","renderer":)";
  json::append_compact(middle, renderer);
  middle += plan.cape ? R"(,"cape":true,"type":)" : R"(,"cape":false,"type":)";
  json::append_compact(middle, type);
  middle += R"(,"animation":)";
  json::append_compact(middle, animation);
  middle += R"(,"capeFrames":[)";
  places_.push_back({0, picture_size, {}});
  for (std::size_t i = 0; i < plan.frames.size(); ++i) {
    joins.push_back((i == 0 ? middle : std::string(R"(",)")) + '"' + std::string(kPngAddress));
    places_.push_back({0, whole_number(json::member_or_null(plan.entry(plan.frames[i]), "rawSize")).value_or(0), {}});
  }
  std::string tail = plan.frames.empty() ? middle : std::string(R"(")");
  tail += R"(],"capeFps":)";
  json::append_compact(tail, OrderedJson(fps));
  tail += '}';

  std::uint64_t size = tail.size();
  for (std::size_t k = 0; k < places_.size(); ++k) size += joins[k].size() + base64_size(places_[k].png_size);
  // Only the tail is written here; each picture's place and the join before it stay unwritten until
  // put() fills them, so the text's pages are first touched by the threads writing the pictures,
  // each where it writes, rather than all by this one.
  grow_unwritten(text_, json::kWrapRoomBefore + static_cast<std::size_t>(size) + json::kWrapRoomAfter);
  std::size_t at = json::kWrapRoomBefore;
  for (std::size_t k = 0; k < places_.size(); ++k) {
    places_[k].at = at + joins[k].size();
    places_[k].join = std::move(joins[k]);
    at = places_[k].at + base64_size(places_[k].png_size);
  }
  std::memcpy(text_.data() + at, tail.data(), tail.size());
}

bool PreviewText::put(std::size_t piece, std::string_view png) {
  if (piece >= places_.size() || png.size() != places_[piece].png_size) return false;
  const Place& place = places_[piece];
  std::memcpy(text_.data() + place.at - place.join.size(), place.join.data(), place.join.size());
  base64_write(text_.data() + place.at, png);
  return true;
}

}  // namespace velmora
