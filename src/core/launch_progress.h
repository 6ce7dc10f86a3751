#pragma once
// The progress of the launch now running, kept in the Store and sent as "launch-progress".

#include <cstdint>
#include <optional>
#include <string>

#include "util/json_values.h"

namespace velmora {

struct LaunchProgress {
  std::string instanceId;
  std::string stage;
  std::string message;
  std::optional<std::uint64_t> completed;
  std::optional<std::uint64_t> total;

  bool operator==(const LaunchProgress&) const = default;
};

// All five keys in this order, absent counts as null.
json::OrderedJson launch_progress_to_json(const LaunchProgress& progress);

}  // namespace velmora
