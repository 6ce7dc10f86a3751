#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace velmora {

struct Store;

inline constexpr std::string_view kInstanceLockName = ".velmora-instance.lock";

// The ids of the instances whose game runs, sorted ascending: the games this launcher started
// that have not ended (ended ones are dropped), plus every instance folder whose instance lock is
// held by another process. "Instance is busy." or "Data folder is missing." on failure.
Result<std::vector<std::string>> running_instance_ids(Store& store);

}  // namespace velmora
