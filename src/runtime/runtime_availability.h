#pragma once
// Which game versions and runtime kinds can be offered, refreshed from the loader services.

#include <filesystem>
#include <vector>

#include "runtime/runtime_status.h"
#include "util/result.h"

namespace velmora {

// Refreshes loader-catalog.json in `cache` from the Forge maven, the NeoForge maven and the Fabric
// meta service (at the same time); a service that fails leaves its kind as it was, and when all
// three fail the file is untouched and the answer is "Loader services are unavailable. Previously
// verified choices remain available.". Answers runtime_status_list of the folder.
Result<std::vector<VersionAvailability>> refresh_runtime_availability(const std::filesystem::path& cache);

}  // namespace velmora
