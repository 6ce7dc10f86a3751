#pragma once
// The events the native side sends to every page, one function per event so that no event name
// is spelled anywhere else. Callable from any thread; never fail. A null shell sends nothing.

#include <string>
#include <vector>

#include "core/launch_progress.h"
#include "util/json_values.h"

namespace velmora {

struct Store;
class Shell;

// "launch-progress": a launch step, also kept as the Store's current launch progress.
void emit_launch_progress(Store& store, Shell* shell, const LaunchProgress& progress);

// "running-instances": the ids of the instances whose game runs now.
void emit_running_instances(Shell* shell, const std::vector<std::string>& instance_ids);

// "content-progress": the progress of a content install, update or removal.
void emit_content_progress(Shell* shell, const json::OrderedJson& progress);

// "update-state": the launcher update's state.
void emit_update_state(Shell* shell, const json::OrderedJson& state);

}  // namespace velmora
