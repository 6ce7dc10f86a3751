#pragma once
// Forge and NeoForge on top of the official client: the loader release pinned per instance, the
// loader runtime folder loader-runtimes/<kind>-<version>/ under its .prepare.lock, the official
// installer downloaded with its published SHA-1 and run once per release, and the check of what
// it installed (kept in verified-install.json) before the class path is built from it.

#include <filesystem>
#include <optional>

#include "runtime/loader_installer.h"
#include "runtime/loader_plan.h"
#include "util/result.h"

namespace velmora {

// The plan of a "forge" or "neoforge" instance built from the official client's plan.
Result<LoaderLaunchPlan> prepare_forge_loader(const ClientPreparation& preparation, LoaderLaunchPlan base);

// True when the record has members and every recorded file below `folder` still has its digest.
bool verify_runtime_files(const std::optional<TextRecord>& record, const std::filesystem::path& folder);

}  // namespace velmora
