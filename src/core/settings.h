#pragma once
// The launcher's user preferences and its list of game instances, as kept in
// launcher-settings.json. Reading checks only JSON types and integer widths; the allowed values
// are checked by validate_settings (app/settings_validation.h).

#include <cstdint>
#include <string>
#include <vector>

#include "core/profile.h"
#include "util/json_layout.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// The instance every fresh record holds: "default", "Velmora 1.21.11", 1.21.11, 5 GiB, native.
Profile default_profile();

// Members in the order they are written and read in array form; initialised to the built-in
// defaults.
struct Settings {
  std::string theme = "classic";
  std::string background = "classic";
  bool motion = true;
  bool hoverFade = true;
  bool cosmeticAnimation = true;
  bool sounds = true;
  bool playerMotion = true;
  bool showFriends = true;
  std::uint8_t backgroundDim = 25;
  std::uint8_t soundVolume = 25;
  std::uint16_t gameWidth = 1280;
  std::uint16_t gameHeight = 800;
  bool gameFullscreen = false;
  std::string postLaunchAction = "hide";
  bool closeToTray = false;
  bool startWithSystem = false;
  bool hardwareAcceleration = true;
  bool allowMultipleInstances = false;
  bool anonymousStatistics = true;
  bool automaticUpdates = true;
  std::string releaseChannel = "stable";
  std::uint8_t concurrentDownloads = 5;
  bool smoothScroll = true;
  bool cosmeticsOnHome = true;
  bool backgroundAuto = true;
  std::uint16_t backgroundInterval = 20;
  std::string backgroundMode = "animated";
  std::string skyTime = "auto";
  std::uint16_t skySpeed = 20;
  bool skyParallax = true;
  bool skyBirds = true;
  bool tipsEnabled = true;
  bool tipsSeen = false;
  std::string musicTrack = "astral_voyage";
  bool menuMusic = true;
  std::uint8_t musicVolume = 5;
  bool fancyFont = true;
  bool pixelCorners = true;
  bool sidebarAutoCollapse = true;
  bool musicOffline = true;
  bool musicAutoUpdate = true;
  std::string language = "en";
  std::string catalogTarget = "new";
  std::string activeProfile = "default";
  std::vector<Profile> profiles = {default_profile()};

  bool operator==(const Settings&) const = default;
};

// A new record holding every built-in default.
Settings default_settings();

// An independent deep copy (profiles included), for callers that copy the settings out of their lock.
Settings clone_settings(const Settings& settings);

// Reads a record from a parsed value. Object form: unknown keys are skipped, absent keys take the
// built-in default. Array form: up to 45 values in member order, the rest default. Fails with the
// decoder's wording, e.g. "invalid type: null, expected a string".
Result<Settings> settings_from_json(const json::Json& value);

// The record as one JSON object, keys in member order: pretty for the file, compact for the front end.
std::string serialize_settings(const Settings& settings, json::Layout layout);
// The record as a JSON value with its members in declaration order.
json::OrderedJson settings_to_json(const Settings& settings);

}  // namespace velmora
