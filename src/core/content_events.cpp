/*
 * Turns a progress record into the JSON payload of one event, with the keys in the order they are
 * assigned.
 */
#include "core/content_events.h"

#include "platform/shell.h"
#include "util/json_values.h"

namespace velmora {

void emit_content_progress(Shell* shell, const ContentProgress& progress) {
  if (!shell) return;
  json::OrderedJson payload = json::OrderedJson::object();
  payload["instanceId"] = progress.instanceId;
  payload["projectId"] = progress.projectId;
  payload["stage"] = progress.stage;
  // An absent count leaves its key out, while a count of zero is sent.
  if (progress.completed) payload["completed"] = *progress.completed;
  if (progress.total) payload["total"] = *progress.total;
  shell->emit("content-progress", payload);
}

}  // namespace velmora
