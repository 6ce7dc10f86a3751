#pragma once

#include <string>
#include <string_view>

namespace velmora {

// True for 1 to 64 ASCII letters, digits, '-' or '.', except "." and "..". Used for every
// user-supplied or downloaded name that becomes part of a path (instance ids, versions, ...).
bool is_safe_name(std::string_view text);

// True for the form of a Minecraft player name: 1 to 16 ASCII letters, digits or '_'.
bool is_player_name(std::string_view name);

// `text` with the ASCII letters A-Z in lower case; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Replaces every occurrence of `key` (not empty) in `text` by `value`, left to right; inserted
// values are not searched again.
void replace_all(std::string& text, std::string_view key, std::string_view value);

}  // namespace velmora
