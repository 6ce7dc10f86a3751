#pragma once

#include "core/store.h"
#include "auth/auth.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// The launcher state the front end polls: settings, versions, account, running games, the launch
// in progress, restartRequired, dataPath and recent crashes, keys in this order. Reads local
// state only; never waits on the network.
Result<json::OrderedJson> launcher_state(Store& store, Auth& auth);

}  // namespace velmora
