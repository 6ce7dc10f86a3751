#pragma once
// Whether a mod jar belongs in a new instance: other game clients' mods, mods of another loader,
// server-only mods and mods whose Minecraft requirement excludes the instance are refused with a
// short reason (no trailing period), which callers put after "<path>: ".

#include <optional>
#include <string>
#include <string_view>

#include "core/profile.h"
#include "util/json_values.h"

namespace velmora {

// The text, ASCII letters lower-cased, names another game client (or this launcher's own).
bool is_client_specific_mod(std::string_view text);

// None when the jar fits the instance's `version` and `runtime`, else the reason.
std::optional<std::string> inspect_mod_metadata(std::string_view path, std::string_view jar, const Profile& profile);

// The Maven-style range of a Forge or NeoForge dependency ("[1.20,1.21)") holds the version.
bool version_range_contains(std::string_view range, std::string_view version);

// A Fabric Minecraft requirement (a predicate text or an array of them) holds the version.
bool fabric_version_matches(const json::Json& requirement, std::string_view version);

}  // namespace velmora
