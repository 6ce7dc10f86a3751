/*
 * Pairs event names with their payloads and hands them to the shell; a launch step is also stored.
 */
#include "core/events.h"

#include "core/store.h"
#include "platform/shell.h"

namespace velmora {

void emit_launch_progress(Store& store, Shell* shell, const LaunchProgress& progress) {
  // Stored before it is sent, even without a shell. If the lock cannot be had, the step is still
  // sent.
  if (auto current = store.launch_progress.lock()) **current = progress;
  if (shell) shell->emit("launch-progress", launch_progress_to_json(progress));
}

void emit_running_instances(Shell* shell, const std::vector<std::string>& instance_ids) {
  if (shell) shell->emit("running-instances", json::OrderedJson(instance_ids));
}

void emit_content_progress(Shell* shell, const json::OrderedJson& progress) {
  if (shell) shell->emit("content-progress", progress);
}

void emit_update_state(Shell* shell, const json::OrderedJson& state) {
  if (shell) shell->emit("update-state", state);
}

}  // namespace velmora
