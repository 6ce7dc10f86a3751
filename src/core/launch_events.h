#pragma once
// Reporting a launch step: kept as the Store's current launch progress and sent to every page as
// "launch-progress". Callable from any thread; never fails.

#include "core/launch_progress.h"

namespace velmora {

struct Store;
class Shell;

void emit_launch_progress(Store& store, Shell* shell, const LaunchProgress& progress);

}  // namespace velmora
