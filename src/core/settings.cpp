#include "core/settings.h"

#include <array>
#include <string_view>
#include <type_traits>
#include <variant>

namespace velmora {
namespace {

using Member = std::variant<std::string Settings::*, bool Settings::*, std::uint8_t Settings::*,
                            std::uint16_t Settings::*, std::vector<Profile> Settings::*>;

struct Field {
  std::string_view key;
  Member member;
};

// Member order is the written order and the order of the array form.
const std::array<Field, 45> kFields = {{
    {"theme", &Settings::theme},
    {"background", &Settings::background},
    {"motion", &Settings::motion},
    {"hoverFade", &Settings::hoverFade},
    {"cosmeticAnimation", &Settings::cosmeticAnimation},
    {"sounds", &Settings::sounds},
    {"playerMotion", &Settings::playerMotion},
    {"showFriends", &Settings::showFriends},
    {"backgroundDim", &Settings::backgroundDim},
    {"soundVolume", &Settings::soundVolume},
    {"gameWidth", &Settings::gameWidth},
    {"gameHeight", &Settings::gameHeight},
    {"gameFullscreen", &Settings::gameFullscreen},
    {"postLaunchAction", &Settings::postLaunchAction},
    {"closeToTray", &Settings::closeToTray},
    {"startWithSystem", &Settings::startWithSystem},
    {"hardwareAcceleration", &Settings::hardwareAcceleration},
    {"allowMultipleInstances", &Settings::allowMultipleInstances},
    {"anonymousStatistics", &Settings::anonymousStatistics},
    {"automaticUpdates", &Settings::automaticUpdates},
    {"releaseChannel", &Settings::releaseChannel},
    {"concurrentDownloads", &Settings::concurrentDownloads},
    {"smoothScroll", &Settings::smoothScroll},
    {"cosmeticsOnHome", &Settings::cosmeticsOnHome},
    {"backgroundAuto", &Settings::backgroundAuto},
    {"backgroundInterval", &Settings::backgroundInterval},
    {"backgroundMode", &Settings::backgroundMode},
    {"skyTime", &Settings::skyTime},
    {"skySpeed", &Settings::skySpeed},
    {"skyParallax", &Settings::skyParallax},
    {"skyBirds", &Settings::skyBirds},
    {"tipsEnabled", &Settings::tipsEnabled},
    {"tipsSeen", &Settings::tipsSeen},
    {"musicTrack", &Settings::musicTrack},
    {"menuMusic", &Settings::menuMusic},
    {"musicVolume", &Settings::musicVolume},
    {"fancyFont", &Settings::fancyFont},
    {"pixelCorners", &Settings::pixelCorners},
    {"sidebarAutoCollapse", &Settings::sidebarAutoCollapse},
    {"musicOffline", &Settings::musicOffline},
    {"musicAutoUpdate", &Settings::musicAutoUpdate},
    {"language", &Settings::language},
    {"catalogTarget", &Settings::catalogTarget},
    {"activeProfile", &Settings::activeProfile},
    {"profiles", &Settings::profiles},
}};

Status read_value(const json::Json& value, std::string& out) {
  auto r = json::read_string(value);
  if (!r) return r.error();
  out = std::move(*r);
  return {};
}

Status read_value(const json::Json& value, bool& out) {
  auto r = json::read_bool(value);
  if (!r) return r.error();
  out = *r;
  return {};
}

Status read_value(const json::Json& value, std::uint8_t& out) {
  auto r = json::read_u8(value);
  if (!r) return r.error();
  out = *r;
  return {};
}

Status read_value(const json::Json& value, std::uint16_t& out) {
  auto r = json::read_u16(value);
  if (!r) return r.error();
  out = *r;
  return {};
}

Status read_value(const json::Json& value, std::vector<Profile>& out) {
  if (!value.is_array()) return error_from_message(json::invalid_type(json::describe(value), "a sequence"));
  std::vector<Profile> profiles;
  profiles.reserve(value.size());
  for (const auto& element : value) {
    auto profile = profile_from_json(element);
    if (!profile) return profile.error();
    profiles.push_back(std::move(*profile));
  }
  out = std::move(profiles);
  return {};
}

Status read_field(const Field& field, const json::Json& value, Settings& settings) {
  return std::visit([&](auto member) { return read_value(value, settings.*member); }, field.member);
}

json::OrderedJson to_ordered_json(const Settings& settings, const Field& field) {
  return std::visit(
      [&](auto member) -> json::OrderedJson {
        const auto& v = settings.*member;
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::vector<Profile>>) {
          json::OrderedJson list = json::OrderedJson::array();
          for (const auto& profile : v) list.push_back(profile_to_ordered_json(profile));
          return list;
        } else {
          return json::OrderedJson(v);
        }
      },
      field.member);
}

Result<Settings> read_object(const json::Json& value) {
  Settings read;
  std::array<bool, kFields.size()> seen{};
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (key != kFields[i].key) continue;
      if (auto st = read_field(kFields[i], member, read); !st) return st.error();
      seen[i] = true;
      break;
    }
  }
  // Members that did not occur take the built-in default, never an earlier value.
  Settings defaults = default_settings();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (seen[i]) continue;
    std::visit([&](auto member) { read.*member = std::move(defaults.*member); }, kFields[i].member);
  }
  return read;
}

Result<Settings> read_array(const json::Json& value) {
  Settings settings = default_settings();
  const std::size_t count = value.size();
  for (std::size_t i = 0; i < kFields.size() && i < count; ++i) {
    if (auto st = read_field(kFields[i], value[i], settings); !st) return st.error();
  }
  if (count > kFields.size()) return error_from_message(json::invalid_length(count, json::kFewerElements));
  return settings;
}

}  // namespace

Profile default_profile() {
  Profile profile;
  profile.id = "default";
  profile.name = "Velmora 1.21.11";
  profile.version = "1.21.11";
  profile.memory = 5;
  profile.runtime = "native";
  return profile;
}

Settings default_settings() { return Settings{}; }

Settings clone_settings(const Settings& settings) { return settings; }

Result<Settings> settings_from_json(const json::Json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return error_from_message(json::invalid_type(json::describe(value), "struct Settings"));
}

std::string serialize_settings(const Settings& settings, json::Layout layout) {
  json::OrderedJson out = json::OrderedJson::object();
  for (const auto& field : kFields) out[std::string(field.key)] = to_ordered_json(settings, field);
  return json::dump(out, layout);
}

}  // namespace velmora
