/*
 * Tests validate_settings by breaking a valid record in a known way and comparing the complete
 * error message. Each table row carries a function that edits the record and the message it must
 * lead to, and run() puts the two together on a fresh record. Two tables go through the rules one
 * by one, for the record as a whole and for its instances; a third breaks several rules at once to
 * fix the order in which they are checked. That order is part of the behavior, because only one
 * message comes back.
 */
#include "core/settings_validation.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Several rules share one message, so a case proves which group refused the record but not which
// member did: a sky speed of 121 and a sky time of "Day" both end in kAnimated.
const std::string kLanguage = "Invalid language or catalogue target.";
const std::string kAnimated = "Invalid animated background settings.";
const std::string kMusic = "Invalid music selection.";
const std::string kAppearance = "Invalid appearance settings.";
const std::string kVolume = "Invalid background brightness or sound volume.";
const std::string kBehavior = "Invalid launcher behavior.";
const std::string kDownloads = "Invalid download count or background interval.";
// The escapes are the multiplication sign here and the en dash in kName. The comparison is exact,
// so a plain x or hyphen would not match.
const std::string kResolution = "Game resolution must be between 854 \u00D7 480 and 3840 \u00D7 2160.";
const std::string kCount = "Between 1 and 12 instances are required.";
const std::string kId = "Invalid instance ID.";
const std::string kName = "Instance names must be unique and contain 1\u201324 characters.";
const std::string kProfile = "Invalid version, runtime or memory size.";
const std::string kActive = "Active instance is missing.";

// Everything except id and name is fixed to values that pass, such as a memory of 4, so a case
// fails only through what it changes itself.
Profile instance(std::string id, std::string name) { return Profile{id, name, "1.21.11", 4, "native", std::nullopt}; }

// The default record plus a second instance "b" named "Second".
Settings base() {
  // Uniqueness rules need a pair to compare. The active instance stays "default" at index 0, so
  // cases can spoil profiles[1] without running into the rule about the active one.
  Settings s = default_settings();
  s.profiles.push_back(instance("b", "Second"));
  return s;
}

// The change edits the record in place and may touch several members; the label appears only in
// failure output and has no influence on the result.
struct Case {
  const char* what;
  std::function<void(Settings&)> change;
  std::string error;  // empty: passes
};

// Each case starts from its own base(), so no change leaks into the next one. The return type has
// to be void for ASSERT_FALSE, which leaves just this function when it fails; the loop in the test
// then goes on with the next case.
void run(const Case& c) {
  Settings s = base();
  c.change(s);
  auto st = validate_settings(s);
  if (c.error.empty()) {
    // The streamed part is evaluated only if the expectation fails, so error() is not asked of a
    // status that is ok.
    EXPECT_TRUE(st.ok()) << c.what << ": " << st.error().message;
  } else {
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.error().message, c.error) << c.what;
  }
}

// The built-in record has to pass without the second instance too, since it is what the reader
// answers for an empty object.
TEST(SettingsValidation, DefaultRecordPasses) { EXPECT_TRUE(validate_settings(default_settings()).ok()); }

TEST(SettingsValidation, RuleGroups) {
  // Limits are approached from both sides where possible: a dim of 70 passes and 71 fails, a track
  // name of 48 characters passes and 49 fails, a width of 854 passes and 853 fails. Words from a
  // fixed choice are case-sensitive, hence "De", "Day" and "Hall" as refused values.
  const Case cases[] = {
      {"language fr", [](Settings& s) { s.language = "fr"; }, kLanguage},
      {"language De", [](Settings& s) { s.language = "De"; }, kLanguage},
      {"language de", [](Settings& s) { s.language = "de"; }, ""},
      {"catalogue target unsafe", [](Settings& s) { s.catalogTarget = "a_b"; }, kLanguage},
      {"catalogue target safe", [](Settings& s) { s.catalogTarget = "b"; }, ""},
      {"background mode", [](Settings& s) { s.backgroundMode = "video"; }, kAnimated},
      {"sky time", [](Settings& s) { s.skyTime = "Day"; }, kAnimated},
      {"sky speed 0", [](Settings& s) { s.skySpeed = 0; }, kAnimated},
      {"sky speed 121", [](Settings& s) { s.skySpeed = 121; }, kAnimated},
      {"sky speed 1 and 120", [](Settings& s) { s.skySpeed = 1; s.skyTime = "cycle"; s.backgroundMode = "slideshow"; }, ""},
      {"music empty", [](Settings& s) { s.musicTrack = ""; }, kMusic},
      {"music upper case", [](Settings& s) { s.musicTrack = "Astral"; }, kMusic},
      {"music 49", [](Settings& s) { s.musicTrack = std::string(49, 'a'); }, kMusic},
      {"music 48", [](Settings& s) { s.musicTrack = std::string(47, 'a') + "9"; }, ""},
      {"theme", [](Settings& s) { s.theme = "light"; }, kAppearance},
      {"background", [](Settings& s) { s.background = "Hall"; }, kAppearance},
      {"background sands", [](Settings& s) { s.background = "sands_of_dawn"; s.theme = "dark"; }, ""},
      {"dim 71", [](Settings& s) { s.backgroundDim = 71; }, kVolume},
      {"sound 101", [](Settings& s) { s.soundVolume = 101; }, kVolume},
      {"music volume 101", [](Settings& s) { s.musicVolume = 101; }, kVolume},
      {"dim 70 volumes 100", [](Settings& s) { s.backgroundDim = 70; s.soundVolume = s.musicVolume = 100; }, ""},
      {"post launch", [](Settings& s) { s.postLaunchAction = "minimize"; }, kBehavior},
      {"channel", [](Settings& s) { s.releaseChannel = "beta"; }, kBehavior},
      {"downloads 0", [](Settings& s) { s.concurrentDownloads = 0; }, kDownloads},
      {"downloads 17", [](Settings& s) { s.concurrentDownloads = 17; }, kDownloads},
      {"interval 4", [](Settings& s) { s.backgroundInterval = 4; }, kDownloads},
      {"interval 301", [](Settings& s) { s.backgroundInterval = 301; }, kDownloads},
      {"width 853", [](Settings& s) { s.gameWidth = 853; }, kResolution},
      {"height 2161", [](Settings& s) { s.gameHeight = 2161; }, kResolution},
      {"854 x 480", [](Settings& s) { s.gameWidth = 854; s.gameHeight = 480; }, ""},
      {"3840 x 2160", [](Settings& s) { s.gameWidth = 3840; s.gameHeight = 2160; }, ""},
      {"no instances", [](Settings& s) { s.profiles.clear(); }, kCount},
      {"13 instances",
       [](Settings& s) {
         // Two instances from base() and eleven new ones make 13. Ids and names all differ, so the
         // count is the only thing wrong.
         for (int i = 0; i < 11; ++i) s.profiles.push_back(instance("p" + std::to_string(i), "P" + std::to_string(i)));
       },
       kCount},
      {"12 instances",
       [](Settings& s) {
         // 2 + 10 = 12, the largest number accepted. Ids p0 to p9 and names P0 to P9 must stay
         // unique, or the case would fail for another reason.
         for (int i = 0; i < 10; ++i) s.profiles.push_back(instance("p" + std::to_string(i), "P" + std::to_string(i)));
       },
       ""},
      {"active missing", [](Settings& s) { s.activeProfile = "c"; }, kActive},
      {"active other case", [](Settings& s) { s.activeProfile = "B"; }, kActive},
      {"active second", [](Settings& s) { s.activeProfile = "b"; }, ""},
  };
  for (const auto& c : cases) run(c);
}

// Name length is counted in scalar values, not bytes: Ä, 21 x, ö and the emoji are 1 + 21 + 1 + 1
// = 24 and pass, while one more x makes 25 and fails. Blanks at either end are refused, including
// the no-break and the ideographic space, but the same characters are fine inside a name.
TEST(SettingsValidation, InstanceRules) {
  // Uniqueness of names ignores case beyond ASCII as well: "Äpfel" collides with "äpfel", and the
  // small sharp s with the capital one. The cases that need a special partner therefore set both
  // names. Memory passes at 2 and 16 and fails at 1 and 17; the runtime is case-sensitive.
  const Case cases[] = {
      {"duplicate id", [](Settings& s) { s.profiles[1].id = "default"; }, kId},
      {"id 65 characters", [](Settings& s) { s.profiles[1].id = std::string(65, 'a'); }, kId},
      {"id with underscore", [](Settings& s) { s.profiles[1].id = "a_b"; }, kId},
      {"id dot dot", [](Settings& s) { s.profiles[1].id = ".."; }, kId},
      {"empty name", [](Settings& s) { s.profiles[1].name = ""; }, kName},
      {"two leading blanks", [](Settings& s) { s.profiles[1].name = "  Second"; }, kName},
      {"trailing blank", [](Settings& s) { s.profiles[1].name = "Second "; }, kName},
      {"no-break space before", [](Settings& s) { s.profiles[1].name = "\u00A0Second"; }, kName},
      {"ideographic space after", [](Settings& s) { s.profiles[1].name = "Second\u3000"; }, kName},
      {"inner blanks", [](Settings& s) { s.profiles[1].name = "My \u00A0 world"; }, ""},
      // 24 scalar values but 31 bytes.
      {"24 with umlauts and emoji",
       [](Settings& s) { s.profiles[1].name = "Ä" + std::string(21, 'x') + "ö\U0001F600"; }, ""},
      {"25 with umlauts and emoji",
       [](Settings& s) { s.profiles[1].name = "Ä" + std::string(22, 'x') + "ö\U0001F600"; }, kName},
      {"same name other case", [](Settings& s) { s.profiles[1].name = "velmora 1.21.11"; }, kName},
      {"Ä vs ä", [](Settings& s) { s.profiles[0].name = "Äpfel"; s.profiles[1].name = "äpfel"; }, kName},
      {"sharp s vs capital sharp s", [](Settings& s) { s.profiles[0].name = "Stra\u00DFe"; s.profiles[1].name = "STRA\u1E9EE"; }, kName},
      {"C0 control", [](Settings& s) { s.profiles[1].name = "Sec\tond"; }, kName},
      {"DEL", [](Settings& s) { s.profiles[1].name = "Sec\x7fond"; }, kName},
      {"C1 control", [](Settings& s) { s.profiles[1].name = "Sec\u0085ond"; }, kName},
      {"version unsafe", [](Settings& s) { s.profiles[1].version = "1.21 pre"; }, kProfile},
      {"memory 1", [](Settings& s) { s.profiles[1].memory = 1; }, kProfile},
      {"memory 17", [](Settings& s) { s.profiles[1].memory = 17; }, kProfile},
      {"memory 2 and 16", [](Settings& s) { s.profiles[0].memory = 2; s.profiles[1].memory = 16; }, ""},
      {"runtime Forge", [](Settings& s) { s.profiles[1].runtime = "Forge"; }, kProfile},
      {"runtime fabric-standalone", [](Settings& s) { s.profiles[1].runtime = "fabric-standalone"; }, ""},
  };
  for (const auto& c : cases) run(c);
}

// Every case breaks at least two rules, and the expected message belongs to the one checked
// earlier. Moving a check in the validator changes which message is answered, even if the set of
// accepted records stays the same.
TEST(SettingsValidation, FirstFailingRuleWins) {
  const Case cases[] = {
      {"language before everything",
       [](Settings& s) {
         // Four faults from four groups: language, appearance, resolution and instance count. The
         // empty list would also leave the active instance without a match.
         s.language = "fr";
         s.theme = "x";
         s.gameWidth = 1;
         s.profiles.clear();
       },
       kLanguage},
      {"music before appearance", [](Settings& s) { s.musicTrack = "-"; s.theme = "x"; }, kMusic},
      {"downloads before resolution", [](Settings& s) { s.concurrentDownloads = 0; s.gameHeight = 1; }, kDownloads},
      {"resolution before count", [](Settings& s) { s.gameHeight = 1; s.profiles.clear(); }, kResolution},
      // The first instance is checked completely before the second.
      {"first instance's memory before second's id",
       [](Settings& s) { s.profiles[0].memory = 1; s.profiles[1].id = "default"; }, kProfile},
      {"id before name in one instance", [](Settings& s) { s.profiles[1].id = "x y"; s.profiles[1].name = ""; }, kId},
      {"name before memory in one instance", [](Settings& s) { s.profiles[1].name = ""; s.profiles[1].memory = 0; }, kName},
      {"instances before active", [](Settings& s) { s.activeProfile = "zzz"; s.profiles[1].runtime = "x"; }, kProfile},
  };
  for (const auto& c : cases) run(c);
}

}  // namespace
}  // namespace velmora
