#pragma once

#include <string>
#include <vector>

#include "core/running_client.h"
#include "util/result.h"

namespace velmora {

struct Store;

inline constexpr std::string_view kInstanceLockName = ".velmora-instance.lock";

// The ids of the instances whose game runs, sorted ascending: the games this launcher started
// that have not ended (ended ones are dropped), plus every instance folder whose instance lock is
// held by another process. "Instance is busy." or "Data folder is missing." on failure.
// Ended games are pruned on the way; each one that ended with a nonzero code is classified as a crash.
Result<std::vector<std::string>> running_instance_ids(Store& store);

// Keep (true) a game that still runs or whose state cannot be asked; drop one that ended, after
// handing it to its end handler (which classifies a nonzero exit as a crash).
bool check_running_client(Store& store, RunningClient& client);
// Keeps, in order, the entries check_running_client keeps.
void prune_running_clients(std::vector<RunningClient>& clients, Store& store);

}  // namespace velmora
