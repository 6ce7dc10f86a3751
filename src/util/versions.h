#pragma once

#include <string_view>

namespace velmora {

// True when `a` is a newer version than `b`: dot-separated parts compared as numbers (a part that
// is not an unsigned 32-bit number counts as 0), and on a common prefix the longer one is newer.
// Used as the "goes before" test of a stable sort, it orders version lists newest first.
bool version_is_newer(std::string_view a, std::string_view b);

}  // namespace velmora
