#pragma once
// The capes of the signed-in Minecraft profile: the list with every cape's picture, and the
// change of the cape being worn.

#include <optional>
#include <string>

#include "auth/auth.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kMaxCapesShown = 100;
inline constexpr std::size_t kCapeTextureLimit = 262'144;
inline constexpr std::size_t kMinecraftProfileLimit = 2'000'000;

// [{id, name, active, image}] of the signed-in profile's first 100 capes.
Result<json::OrderedJson> list_minecraft_capes(Auth& auth);

// Wears the owned cape `id`, or none without one, and answers the list as it stands afterwards.
Result<json::OrderedJson> equip_minecraft_cape(Auth& auth, const std::optional<std::string>& id);

}  // namespace velmora
