/*
 * Turns a launch step into JSON through one field table, built on the first call and reused
 * afterwards; the order of its entries sets the order of the keys.
 */
#include "core/launch_progress.h"

#include "util/json_record.h"

namespace velmora {

json::OrderedJson launch_progress_to_json(const LaunchProgress& progress) {
  static const json::Record<LaunchProgress> record("LaunchProgress", {
      json::field("instanceId", &LaunchProgress::instanceId),
      json::field("stage", &LaunchProgress::stage),
      json::field("message", &LaunchProgress::message),
      json::field("completed", &LaunchProgress::completed),
      json::field("total", &LaunchProgress::total),
  });
  return record.write(progress);
}

}  // namespace velmora
