/*
 * Maps the settings record to and from JSON through a single field table, and supplies the
 * built-in defaults. Reading starts from those defaults and overwrites the keys that are present,
 * while writing goes through the same table, so a saved record reads back under the same names.
 * The instance list is handled by the profile table nested in the last entry. Value ranges are not
 * looked at here, so a record that was read still has to pass validation before use.
 */
#include "core/settings.h"

#include "util/json_record.h"

namespace velmora {
namespace {

// Member order is the written order and the order of the array form. Every key may be absent:
// it then keeps the built-in default.
const json::Record<Settings>& settings_record() {
  // The position of an entry matters as well as its name: in array form ["dark", "hall"] sets
  // theme and background and leaves the rest at their defaults. Inserting an entry in the middle
  // would shift the meaning of every later array value, so the order has to stay in step with the
  // struct.
  static const json::Record<Settings> record("Settings", {
      json::field("theme", &Settings::theme).optional(),
      json::field("background", &Settings::background).optional(),
      json::field("motion", &Settings::motion).optional(),
      json::field("hoverFade", &Settings::hoverFade).optional(),
      json::field("cosmeticAnimation", &Settings::cosmeticAnimation).optional(),
      json::field("sounds", &Settings::sounds).optional(),
      json::field("playerMotion", &Settings::playerMotion).optional(),
      json::field("showFriends", &Settings::showFriends).optional(),
      json::field("backgroundDim", &Settings::backgroundDim).optional(),
      json::field("soundVolume", &Settings::soundVolume).optional(),
      json::field("gameWidth", &Settings::gameWidth).optional(),
      json::field("gameHeight", &Settings::gameHeight).optional(),
      json::field("gameFullscreen", &Settings::gameFullscreen).optional(),
      json::field("postLaunchAction", &Settings::postLaunchAction).optional(),
      json::field("closeToTray", &Settings::closeToTray).optional(),
      json::field("startWithSystem", &Settings::startWithSystem).optional(),
      json::field("hardwareAcceleration", &Settings::hardwareAcceleration).optional(),
      json::field("allowMultipleInstances", &Settings::allowMultipleInstances).optional(),
      json::field("anonymousStatistics", &Settings::anonymousStatistics).optional(),
      json::field("automaticUpdates", &Settings::automaticUpdates).optional(),
      json::field("releaseChannel", &Settings::releaseChannel).optional(),
      json::field("concurrentDownloads", &Settings::concurrentDownloads).optional(),
      json::field("smoothScroll", &Settings::smoothScroll).optional(),
      json::field("cosmeticsOnHome", &Settings::cosmeticsOnHome).optional(),
      json::field("backgroundAuto", &Settings::backgroundAuto).optional(),
      json::field("backgroundInterval", &Settings::backgroundInterval).optional(),
      json::field("backgroundMode", &Settings::backgroundMode).optional(),
      json::field("skyTime", &Settings::skyTime).optional(),
      json::field("skySpeed", &Settings::skySpeed).optional(),
      json::field("skyParallax", &Settings::skyParallax).optional(),
      json::field("skyBirds", &Settings::skyBirds).optional(),
      json::field("tipsEnabled", &Settings::tipsEnabled).optional(),
      json::field("tipsSeen", &Settings::tipsSeen).optional(),
      json::field("musicTrack", &Settings::musicTrack).optional(),
      json::field("menuMusic", &Settings::menuMusic).optional(),
      json::field("musicVolume", &Settings::musicVolume).optional(),
      json::field("fancyFont", &Settings::fancyFont).optional(),
      json::field("pixelCorners", &Settings::pixelCorners).optional(),
      json::field("sidebarAutoCollapse", &Settings::sidebarAutoCollapse).optional(),
      json::field("musicOffline", &Settings::musicOffline).optional(),
      json::field("musicAutoUpdate", &Settings::musicAutoUpdate).optional(),
      json::field("language", &Settings::language).optional(),
      json::field("catalogTarget", &Settings::catalogTarget).optional(),
      json::field("activeProfile", &Settings::activeProfile).optional(),
      json::field("profiles", &Settings::profiles, profile_record()).optional(),
  });
  return record;
}

}  // namespace

// Runs for each new Settings, as the initialiser of its profiles member. The id has to equal the
// default activeProfile, "default", or validate_settings would refuse a fresh record with "Active
// instance is missing." The other values also have to pass there: the name has 15 of the 24
// characters allowed, and 5 lies within the memory range of 2 to 16. lastPlayed stays absent, so a
// fresh instance is written without that key.
Profile default_profile() {
  Profile profile;
  profile.id = "default";
  profile.name = "Velmora 1.21.11";
  profile.version = "1.21.11";
  profile.memory = 5;
  profile.runtime = "native";
  return profile;
}

// The values come from the member initialisers in the struct, which are the ones an absent key
// falls back to.
Settings default_settings() { return Settings{}; }

// Strings and the profile list are copied by value, so later changes to the source do not reach
// the copy.
Settings clone_settings(const Settings& settings) { return settings; }

// A soundVolume of 300 fails here because it does not fit the 8-bit member; 200 fits and is
// refused only by validate_settings.
Result<Settings> settings_from_json(const json::Json& value) { return settings_record().read(value); }

json::OrderedJson settings_to_json(const Settings& settings) { return settings_record().write(settings); }

std::string serialize_settings(const Settings& settings, json::Layout layout) {
  return json::dump(settings_to_json(settings), layout);
}

}  // namespace velmora
