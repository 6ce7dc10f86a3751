#pragma once
// Whether one Modrinth release can go into one instance, and the sentence that says why not.

#include <string>

#include "core/profile.h"
#include "modrinth/records.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// Tests, in order: the content type suits the instance's runtime; the release belongs to the
// project; it lists the instance's Minecraft version exactly; it lists the loader the project
// type needs ("iris"/"optifine"/"canvas" for shaders, the runtime's loader for mods and modpacks,
// "datapack", "minecraft" for resource packs). The first failing test gives the answer.
Status check_release_compatibility(const Project& project, const Version& release, const Profile& instance);

// A release as the release chooser lists it: {id, name, versionNumber, published, compatible,
// reason}, the reason empty when the verdict passed.
json::OrderedJson release_choice(const Version& release, const Status& verdict);

}  // namespace velmora
