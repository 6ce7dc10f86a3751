/*
 * One field table drives both reading and writing a profile, so the two directions share their key
 * names and order. The text form and the sorted form both start from the ordered write.
 */
#include "core/profile.h"

#include "util/json_record.h"

namespace velmora {

const json::Record<Profile>& profile_record() {
  // Built on first use and alive until the process ends, so the settings table can refer to it.
  static const json::Record<Profile> record("Profile", {
      json::field("id", &Profile::id),
      json::field("name", &Profile::name),
      json::field("version", &Profile::version),
      json::field("memory", &Profile::memory),
      json::field("runtime", &Profile::runtime).optional(),
      json::field("lastPlayed", &Profile::lastPlayed).omit_when_absent(),
  });
  return record;
}

Result<Profile> profile_from_json(const json::Json& value) { return profile_record().read(value); }

json::OrderedJson profile_to_ordered_json(const Profile& profile) { return profile_record().write(profile); }

std::string serialize_profile(const Profile& profile, json::Layout layout) {
  return json::dump(profile_to_ordered_json(profile), layout);
}

json::Json profile_to_json(const Profile& profile) {
  // A plain JSON object keeps its members sorted by key.
  return json::Json(profile_to_ordered_json(profile));
}

}  // namespace velmora
