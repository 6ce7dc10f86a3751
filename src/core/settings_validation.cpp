/*
 * Checks a settings record against its allowed values and answers the text of the first rule that
 * fails, so the order of the checks decides which message the user sees. Nothing is corrected
 * here; the record is only read. Plain values come first, then the instance list, and last the
 * link between the active instance and that list.
 */
#include "core/settings_validation.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime_kind.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

bool one_of(std::string_view text, std::initializer_list<std::string_view> allowed) {
  for (auto a : allowed) {
    if (text == a) return true;
  }
  return false;
}

// With only ASCII characters accepted, the limit of 48 bytes is also a limit of 48 characters.
bool valid_music_track(std::string_view track) {
  if (track.empty() || track.size() > 48) return false;
  for (char c : track) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

// The length is counted in Unicode scalar values, not bytes, so "Ä" counts as one although it
// takes two bytes in UTF-8. Outer whitespace is refused, not trimmed.
bool valid_instance_name(std::string_view name) {
  return !name.empty() && !has_outer_unicode_whitespace(name) && count_scalar_values(name) <= 24 &&
         !contains_control_char(name);
}

// Each profile is checked completely (id, name, then version/memory/runtime) before the next one,
// and compared only with the profiles before it.
Status validate_profiles(const std::vector<Profile>& profiles) {
  std::vector<std::string> lower_names;
  lower_names.reserve(profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const Profile& p = profiles[i];
    bool id_taken = false;
    // Comparing with all earlier entries stays cheap because validate_settings limits the list to
    // 12 first, which makes at most 66 comparisons.
    for (std::size_t j = 0; j < i; ++j) id_taken = id_taken || profiles[j].id == p.id;
    if (!is_safe_name(p.id) || id_taken) return error_from_message("Invalid instance ID.");

    // Names are compared in lower case, so "Forge" and "forge" clash, whereas ids are compared
    // exactly.
    std::string lower = to_lower_full(p.name);
    bool name_taken = false;
    for (const auto& earlier : lower_names) name_taken = name_taken || earlier == lower;
    if (!valid_instance_name(p.name) || name_taken)
      return error_from_message("Instance names must be unique and contain 1–24 characters.");
    lower_names.push_back(std::move(lower));

    if (!is_safe_name(p.version) || p.memory < 2 || p.memory > 16 || !is_known_runtime(p.runtime))
      return error_from_message("Invalid version, runtime or memory size.");
  }
  return {};
}

}  // namespace

Status validate_settings(const Settings& s) {
  if (!one_of(s.language, {"en", "de"}) || !(s.catalogTarget == "new" || is_safe_name(s.catalogTarget)))
    return error_from_message("Invalid language or catalogue target.");
  if (!one_of(s.backgroundMode, {"animated", "slideshow"}) || !one_of(s.skyTime, {"day", "night", "cycle", "auto"}) ||
      s.skySpeed < 1 || s.skySpeed > 120)
    return error_from_message("Invalid animated background settings.");
  if (!valid_music_track(s.musicTrack)) return error_from_message("Invalid music selection.");
  if (!one_of(s.theme, {"classic", "dark"}) ||
      !one_of(s.background, {"hall", "cavern", "classic", "millennium", "dyinglight", "sands_of_dawn"}))
    return error_from_message("Invalid appearance settings.");
  if (s.backgroundDim > 70 || s.soundVolume > 100 || s.musicVolume > 100)
    return error_from_message("Invalid background brightness or sound volume.");
  if (!one_of(s.postLaunchAction, {"close", "stay", "hide"}) || !one_of(s.releaseChannel, {"stable", "preview"}))
    return error_from_message("Invalid launcher behavior.");
  // apply_settings and the settings file loader clamp concurrentDownloads to 1..16 before calling,
  // so for them only the interval can fail here.
  if (s.concurrentDownloads < 1 || s.concurrentDownloads > 16 || s.backgroundInterval < 5 ||
      s.backgroundInterval > 300)
    return error_from_message("Invalid download count or background interval.");
  if (s.gameWidth < 854 || s.gameWidth > 3840 || s.gameHeight < 480 || s.gameHeight > 2160)
    return error_from_message("Game resolution must be between 854 × 480 and 3840 × 2160.");
  // Has to run before validate_profiles, which accepts an empty list and relies on this limit for
  // its cost.
  if (s.profiles.empty() || s.profiles.size() > 12)
    return error_from_message("Between 1 and 12 instances are required.");
  if (auto st = validate_profiles(s.profiles); !st) return st;
  // Success is answered from inside this loop, so a new rule has to go above it or it would be
  // skipped for valid records. The comparison is exact, including case.
  for (const auto& p : s.profiles) {
    if (p.id == s.activeProfile) return {};
  }
  return error_from_message("Active instance is missing.");
}

}  // namespace velmora
