#pragma once
// Opening a folder, file or web address with the user's preferred program (xdg-open), in place of
// explorer.exe and the URL protocol handler on Windows.

#include <string>
#include <string_view>

#include "util/result.h"

namespace velmora::platform {

// Starts `opener` with the single argument `target` (no shell) and does not wait for it; the
// finished opener is reaped in the background. Fails only when the opener cannot be started.
Status open_external(std::string_view target, const std::string& opener = "xdg-open");

}  // namespace velmora::platform
