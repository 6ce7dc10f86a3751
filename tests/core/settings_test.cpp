/*
 * Holds the settings record and its JSON form to each other, byte by byte on the way out and
 * message by message on the way in. One record of defaults and one with changed values feed the
 * tests: serialize_settings turns them into text, settings_from_json turns text back, and the
 * results are compared as whole records. The order of the members matters in both directions,
 * because the reader also takes a plain array whose elements are matched by position. Reading
 * looks at types only; the ranges are tested with validate_settings.
 */
#include "core/settings.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using json::Json;
using json::Layout;

// The exact text expected for the defaults, with two blanks per level and no line break after the
// last brace. The default instance has never been played, and its empty lastPlayed is left out
// instead of being written as null. A new member or a changed default has to be entered here at
// its place in the order.
const char* const kDefaultPretty = R"({
  "theme": "classic",
  "background": "classic",
  "motion": true,
  "hoverFade": true,
  "cosmeticAnimation": true,
  "sounds": true,
  "playerMotion": true,
  "showFriends": true,
  "backgroundDim": 25,
  "soundVolume": 25,
  "gameWidth": 1280,
  "gameHeight": 800,
  "gameFullscreen": false,
  "postLaunchAction": "hide",
  "closeToTray": false,
  "startWithSystem": false,
  "hardwareAcceleration": true,
  "allowMultipleInstances": false,
  "anonymousStatistics": true,
  "automaticUpdates": true,
  "releaseChannel": "stable",
  "concurrentDownloads": 5,
  "smoothScroll": true,
  "cosmeticsOnHome": true,
  "backgroundAuto": true,
  "backgroundInterval": 20,
  "backgroundMode": "animated",
  "skyTime": "auto",
  "skySpeed": 20,
  "skyParallax": true,
  "skyBirds": true,
  "tipsEnabled": true,
  "tipsSeen": false,
  "musicTrack": "astral_voyage",
  "menuMusic": true,
  "musicVolume": 5,
  "fancyFont": true,
  "pixelCorners": true,
  "sidebarAutoCollapse": true,
  "musicOffline": true,
  "musicAutoUpdate": true,
  "language": "en",
  "catalogTarget": "new",
  "activeProfile": "default",
  "profiles": [
    {
      "id": "default",
      "name": "Velmora 1.21.11",
      "version": "1.21.11",
      "memory": 5,
      "runtime": "native"
    }
  ]
})";

// The text must be well-formed JSON, since only the decoding step reports through the Result; the
// cases are about wrong shapes, not wrong syntax.
Result<Settings> read(const char* text) { return settings_from_json(Json::parse(text)); }

// A record in which every member differs from its default.
Settings changed_record() {
  // A new member needs a value here that is not its default. Otherwise a writer that forgets it
  // goes unnoticed: the reader would fill in the default and the records would still be equal.
  Settings s;
  s.theme = "dark";
  s.background = "hall";
  s.motion = s.hoverFade = s.cosmeticAnimation = s.sounds = s.playerMotion = s.showFriends = false;
  s.backgroundDim = 70;
  s.soundVolume = 100;
  s.gameWidth = 3840;
  s.gameHeight = 2160;
  s.gameFullscreen = true;
  s.postLaunchAction = "stay";
  s.closeToTray = s.startWithSystem = true;
  s.hardwareAcceleration = false;
  s.allowMultipleInstances = true;
  s.anonymousStatistics = s.automaticUpdates = false;
  s.releaseChannel = "preview";
  s.concurrentDownloads = 16;
  s.smoothScroll = s.cosmeticsOnHome = s.backgroundAuto = false;
  s.backgroundInterval = 300;
  s.backgroundMode = "slideshow";
  s.skyTime = "night";
  s.skySpeed = 120;
  s.skyParallax = s.skyBirds = s.tipsEnabled = false;
  s.tipsSeen = true;
  s.musicTrack = "track_2";
  s.menuMusic = false;
  s.musicVolume = 100;
  s.fancyFont = s.pixelCorners = s.sidebarAutoCollapse = s.musicOffline = s.musicAutoUpdate = false;
  s.language = "de";
  s.catalogTarget = "modded";
  s.activeProfile = "modded";
  // The two instances split the hard cases: the first has non-ASCII text, quotes and a lastPlayed
  // too large for 32 bits, the second has control characters and no lastPlayed.
  s.profiles = {Profile{"modded", "Grüne Welt \U0001F333 \"1\"", "1.20.4", 8, "fabric", 1700000000123u},
                Profile{"tab", "a\tb\x01\x1f\x7f", "1.21", 2, "vanilla", std::nullopt}};
  return s;
}

TEST(SettingsWriter, DefaultRecordPrettyIsExact) {
  EXPECT_EQ(serialize_settings(default_settings(), Layout::pretty), kDefaultPretty);
}

TEST(SettingsWriter, CompactHasNoWhitespaceAndEscapesLikeJson) {
  std::string compact = serialize_settings(changed_record(), Layout::compact);
  // With 0 as the start position rfind can only match at the very beginning, so this is a
  // starts-with test.
  EXPECT_EQ(compact.rfind(R"({"theme":"dark","background":"hall","motion":false,)", 0), 0u) << compact;
  EXPECT_NE(compact.find(R"("profiles":[{"id":"modded","name":"Grüne Welt )" "\xF0\x9F\x8C\xB3"
                         R"( \"1\"","version":"1.20.4","memory":8,"runtime":"fabric","lastPlayed":1700000000123},)"),
            std::string::npos)
      << compact;
  // Short escapes where JSON has them, \u00xx in lower case for the other C0 controls, DEL raw.
  EXPECT_NE(compact.find(R"({"id":"tab","name":"a\tb\u0001\u001f)" "\x7f" R"(","version":"1.21","memory":2,"runtime":"vanilla"}]})"),
            std::string::npos)
      << compact;
  EXPECT_EQ(compact.find('\n'), std::string::npos);
}

TEST(SettingsReader, WrittenRecordReadsBackEqual) {
  const Settings record = changed_record();
  // Layout must not influence what is read, and the second instance must come back with an empty
  // lastPlayed.
  for (auto layout : {Layout::pretty, Layout::compact}) {
    auto back = settings_from_json(Json::parse(serialize_settings(record, layout)));
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, record);
  }
  // Reading the handwritten text as well catches a mistake that writer and reader share, which the
  // round trip above would cancel out.
  auto defaults = read(kDefaultPretty);
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(*defaults, default_settings());
}

TEST(SettingsReader, AbsentMembersTakeBuiltInDefaults) {
  // An empty array is the positional form with all elements missing, so it ends in the same record
  // as an empty object.
  for (const char* text : {"{}", "[]"}) {
    auto s = read(text);
    ASSERT_TRUE(s.ok()) << text;
    EXPECT_EQ(*s, default_settings()) << text;
    ASSERT_EQ(s->profiles.size(), 1u);
    // Written out by hand, because comparing with default_settings() alone would still succeed if
    // the built-in instance changed.
    EXPECT_EQ(s->profiles[0], (Profile{"default", "Velmora 1.21.11", "1.21.11", 5, "native", std::nullopt}));
    EXPECT_EQ(s->activeProfile, "default");
  }

  // Keys are case-sensitive: "Theme" counts as unknown and does not overwrite "dark". The value of
  // an unknown key may have any shape.
  auto dark = read(R"({"theme":"dark","Theme":"x","colour":[1,{}],"motion":false})");
  ASSERT_TRUE(dark.ok()) << dark.error().message;
  Settings expected = default_settings();
  expected.theme = "dark";
  expected.motion = false;
  EXPECT_EQ(*dark, expected);
  // Unknown keys are not kept.
  EXPECT_EQ(serialize_settings(*dark, Layout::compact).find("colour"), std::string::npos);
}

TEST(SettingsReader, ArrayFormFollowsMemberOrder) {
  // Position decides: element 0 is the theme, 1 the background, 2 the motion switch. The 42
  // members after them take their defaults.
  auto three = read(R"(["dark","hall",false])");
  ASSERT_TRUE(three.ok()) << three.error().message;
  Settings expected = default_settings();
  expected.theme = "dark";
  expected.background = "hall";
  expected.motion = false;
  EXPECT_EQ(*three, expected);

  // All 45 members from the written record's values, in order.
  const auto written = json::OrderedJson::parse(serialize_settings(changed_record(), Layout::compact));
  // The ordered parse keeps the values in the order they were written. Dumping and parsing each
  // one again carries it over from the ordered type to the plain one.
  Json values = Json::array();
  for (const auto& [key, value] : written.items()) values.push_back(Json::parse(value.dump()));
  ASSERT_EQ(values.size(), 45u);
  auto all = settings_from_json(values);
  ASSERT_TRUE(all.ok()) << all.error().message;
  EXPECT_EQ(*all, changed_record());

  // Too few elements are filled up, but one too many is an error. Both this 46 and the 45 above
  // change when a member is added.
  values.push_back(true);
  EXPECT_EQ(settings_from_json(values).error().message, "invalid length 46, expected fewer elements in array");
}

TEST(SettingsReader, BoundaryValuesReadWithoutRangeChecks) {
  // 255 and 65535 are the largest values their types hold. Zero downloads, a sky speed of 0 and an
  // empty instance list are also read without complaint, although validate_settings refuses them.
  auto s = read(R"({"backgroundDim":255,"concurrentDownloads":0,"gameWidth":65535,"skySpeed":0,"profiles":[]})");
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s->backgroundDim, 255);
  EXPECT_EQ(s->concurrentDownloads, 0);
  EXPECT_EQ(s->gameWidth, 65535);
  EXPECT_EQ(s->skySpeed, 0);
  EXPECT_TRUE(s->profiles.empty());
}

TEST(SettingsReader, Errors) {
  struct Case { const char* text; const char* error; };
  // A number that does not fit is an invalid value, while a fraction is an invalid type even if it
  // is whole, so 2e1 is reported as `20.0`. In the case with two instances the message comes from
  // the second, which shows that an array of four elements without a runtime is accepted for the
  // first.
  const Case cases[] = {
      {R"({"theme":null})", "invalid type: null, expected a string"},
      {R"({"language":5})", "invalid type: integer `5`, expected a string"},
      {R"({"motion":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"tipsSeen":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"backgroundDim":300})", "invalid value: integer `300`, expected u8"},
      {R"({"backgroundDim":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"backgroundDim":25.0})", "invalid type: floating point `25.0`, expected u8"},
      {R"({"backgroundDim":"25"})", "invalid type: string \"25\", expected u8"},
      {R"({"gameWidth":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"skySpeed":2e1})", "invalid type: floating point `20.0`, expected u16"},
      {R"({"profiles":{}})", "invalid type: map, expected a sequence"},
      {R"({"profiles":null})", "invalid type: null, expected a sequence"},
      {R"({"profiles":[["a","n","v",2],{"id":"b"}]})", "missing field `name`"},
      {R"({"profiles":[7]})", "invalid type: integer `7`, expected struct Profile"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {R"("settings")", "invalid type: string \"settings\", expected struct Settings"},
      {R"(null)", "invalid type: null, expected struct Settings"},
      {R"(true)", "invalid type: boolean `true`, expected struct Settings"},
      {R"(2.5)", "invalid type: floating point `2.5`, expected struct Settings"},
  };
  for (const auto& c : cases) {
    auto s = read(c.text);
    // Ends the whole test at the first text that is wrongly accepted, as there is no error to
    // compare then.
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().message, c.error) << c.text;
  }
}

TEST(Settings, CloneIsIndependent) {
  Settings original = changed_record();
  Settings copy = clone_settings(original);
  EXPECT_EQ(copy, original);
  // Touches a string inside the list and the list itself, so a copy that shared either with the
  // original would show in the comparison below.
  copy.profiles[0].name = "changed";
  copy.profiles.pop_back();
  EXPECT_EQ(original, changed_record());
}

}  // namespace
}  // namespace velmora
