#include "core/profile.h"

#include <array>
#include <string_view>

namespace velmora {
namespace {

constexpr std::size_t kMemberCount = 6;
constexpr std::size_t kRequiredCount = 4;

Result<std::optional<std::uint64_t>> read_last_played(const json::Json& value) {
  if (value.is_null()) return std::optional<std::uint64_t>{};
  auto n = json::read_u64(value);
  if (!n) return n.error();
  return std::optional<std::uint64_t>{*n};
}

Status read_text(const json::Json& value, std::string& out) {
  auto text = json::read_string(value);
  if (!text) return text.error();
  out = std::move(*text);
  return {};
}

// Reads member `index` (declaration order) of `profile` from `value`.
Status read_member(std::size_t index, const json::Json& value, Profile& profile) {
  switch (index) {
    case 0: return read_text(value, profile.id);
    case 1: return read_text(value, profile.name);
    case 2: return read_text(value, profile.version);
    case 3: {
      auto memory = json::read_u8(value);
      if (!memory) return memory.error();
      profile.memory = *memory;
      return {};
    }
    case 4: return read_text(value, profile.runtime);
    default: {
      auto last = read_last_played(value);
      if (!last) return last.error();
      profile.lastPlayed = *last;
      return {};
    }
  }
}

constexpr std::array<std::string_view, kMemberCount> kKeys = {"id", "name", "version", "memory", "runtime", "lastPlayed"};

Result<Profile> read_object(const json::Json& value) {
  Profile profile;
  std::array<bool, kMemberCount> seen{};
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < kMemberCount; ++i) {
      if (key != kKeys[i]) continue;
      if (auto st = read_member(i, member, profile); !st) return st.error();
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < kRequiredCount; ++i) {
    if (!seen[i]) return error_from_message(json::missing_field(kKeys[i]));
  }
  return profile;
}

Result<Profile> read_array(const json::Json& value) {
  Profile profile;
  const std::size_t count = value.size();
  for (std::size_t i = 0; i < kMemberCount && i < count; ++i) {
    if (auto st = read_member(i, value[i], profile); !st) return st.error();
  }
  if (count < kRequiredCount)
    return error_from_message(json::invalid_length(count, json::struct_with_elements("Profile", kMemberCount)));
  if (count > kMemberCount) return error_from_message(json::invalid_length(count, json::kFewerElements));
  return profile;
}

}  // namespace

Result<Profile> profile_from_json(const json::Json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return error_from_message(json::invalid_type(json::describe(value), "struct Profile"));
}

json::OrderedJson profile_to_ordered_json(const Profile& profile) {
  json::OrderedJson out = json::OrderedJson::object();
  out["id"] = profile.id;
  out["name"] = profile.name;
  out["version"] = profile.version;
  out["memory"] = profile.memory;
  out["runtime"] = profile.runtime;
  if (profile.lastPlayed) out["lastPlayed"] = *profile.lastPlayed;
  return out;
}

std::string serialize_profile(const Profile& profile, json::Layout layout) {
  return json::dump(profile_to_ordered_json(profile), layout);
}

json::Json profile_to_json(const Profile& profile) {
  // A plain JSON object keeps its members sorted by key.
  return json::Json(profile_to_ordered_json(profile));
}

}  // namespace velmora
