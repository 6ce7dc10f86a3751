#pragma once
// One game instance as listed in the settings' `profiles`.

#include <cstdint>
#include <optional>
#include <string>

#include "util/json_layout.h"
#include "util/json_record.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct Profile {
  std::string id;
  std::string name;
  std::string version;                   // a Minecraft version
  std::uint8_t memory = 0;               // Java heap size in GiB
  std::string runtime = "native";        // runtime kind, see instances/runtime_kind.h
  std::optional<std::uint64_t> lastPlayed;  // recorded by the launch

  bool operator==(const Profile&) const = default;
};

// The field table of a profile, shared by every record that holds profiles.
const json::Record<Profile>& profile_record();

// Reads a profile from a parsed value: an object (unknown keys skipped; `id`, `name`, `version`,
// `memory` required; `runtime` defaults to "native"; `lastPlayed` absent or null stays absent)
// or an array of up to six values in member order. Fails with the decoder's wording.
Result<Profile> profile_from_json(const json::Json& value);

// Writes the members in declaration order; `lastPlayed` is left out when absent.
json::OrderedJson profile_to_ordered_json(const Profile& profile);
std::string serialize_profile(const Profile& profile, json::Layout layout);

// The profile as a JSON value with its keys sorted (id, lastPlayed, memory, name, runtime, version).
json::Json profile_to_json(const Profile& profile);

}  // namespace velmora
