#pragma once
// Skins of Minecraft players: importing a player's public skin into the library, applying a
// library skin, and the pictures of the signed-in account's skin and of any player's head.

#include <string>
#include <string_view>

#include "auth/account.h"
#include "auth/auth.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct Store;

inline constexpr std::size_t kMinecraftReadLimit = 262'144;
inline constexpr std::size_t kPlayerSkinLimit = 2'000'000;

// Looks `name` up, downloads its public skin and adds it to the library under that name; the
// whole library after the import.
Result<json::OrderedJson> import_player_skin(const Store& store, Auth& auth, std::string_view name);
// Uploads the library skin `id` as the signed-in account's skin.
Result<Account> apply_library_skin(const Store& store, Auth& auth, std::string_view id);
// The signed-in account's skin as a PNG data address.
Result<std::string> current_player_skin(Auth& auth);
// The public skin of the player `uuid` (hyphens anywhere) as a PNG data address.
Result<std::string> player_head_skin(Auth& auth, std::string_view uuid);

}  // namespace velmora
