#include "runtime/commands.h"

#include "runtime/runtime_availability.h"
#include "runtime/runtime_cache.h"

namespace velmora {

// Refreshes the loader catalogue of the runtime folder and answers what can be offered.
CommandAnswer runtime_availability_command(Invocation&) {
  auto list = refresh_runtime_availability(runtimes_dir());
  if (!list) return list.error();
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& v : *list) out.push_back(version_availability_to_json(v));
  return out;
}

}  // namespace velmora
