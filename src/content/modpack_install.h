#pragma once
// The part of an install that only modpacks have: their member files become planned packs of
// their own Modrinth releases, their loader is checked against the instance, and after the
// commit the loader selection and the cached Fabric description are brought up to date.

#include <string>
#include <vector>

#include "content/install_work.h"
#include "util/result.h"

namespace velmora {

// Expands every modpack of the plan (in plan order; packs added here are not visited): members
// are looked up (in batches, singly where a batch gives no answer), resolved, checked and
// downloaded into the staging folder (or reused), with the answer of a one-at-a-time walk.
Status expand_modpacks(InstallWork& work);

// After a successful commit: writes loader-version.json for Forge and NeoForge instances and
// deletes the cached fabric.json of the instance's Minecraft version when the plan held a modpack.
Status finish_modpacks(const InstallWork& work);

}  // namespace velmora
