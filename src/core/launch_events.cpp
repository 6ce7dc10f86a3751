/*
 * Records a launch step in the Store before emitting it; a null shell skips only the emit.
 */
#include "core/launch_events.h"

#include "core/store.h"
#include "platform/shell.h"

namespace velmora {

void emit_launch_progress(Store& store, Shell* shell, const LaunchProgress& progress) {
  // A failed lock skips only this update; the event is still sent.
  if (auto current = store.launch_progress.lock()) **current = progress;
  if (!shell) return;
  auto payload = launch_progress_to_json(progress);
  shell->emit("launch-progress", payload);
}

}  // namespace velmora
