#pragma once
// Opening a folder or a web address with the user's preferred program (xdg-open), in place of
// explorer.exe and the URL protocol handler on Windows.

#include <string>
#include <string_view>

#include "util/result.h"

namespace velmora::platform {

// True for what may be handed to the opener: an https address with a host and without user name
// or password, or an absolute path of an existing folder. Anything else (file:, other schemes,
// relative paths, files and programs, control characters) could make the opener start a program.
Status check_open_target(std::string_view target);

// Checks `target` with check_open_target, then starts `opener` with the single argument `target`
// (no shell) and does not wait for it; the finished opener is reaped in the background. Fails when
// the target is refused or the opener cannot be started.
Status open_external(std::string_view target, const std::string& opener = "xdg-open");

}  // namespace velmora::platform
