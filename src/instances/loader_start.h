#pragma once
// Starting a client prepared from official version metadata (every runtime kind but "native")
// from its launch plan: the game argument templates filled with this launch's values, the Java
// command line through the instance guard with the real main class in -Dvelmora.launchTarget,
// and the wait for the guard's ready marker.

#include <filesystem>
#include <string>
#include <vector>

#include "auth/session.h"
#include "core/profile.h"
#include "core/running_client.h"
#include "core/settings.h"
#include "instances/game_process.h"
#include "runtime/loader_plan.h"
#include "runtime/version_metadata.h"
#include "util/result.h"

namespace velmora {

struct LoaderStart {
  Profile profile;
  Settings settings;  // the launch's settings snapshot
  std::filesystem::path dataFolder;
  MinecraftSession session;
};

// The twelve launch placeholders in their order.
PlaceholderTable launch_placeholders(const LoaderStart& start, const LoaderLaunchPlan& plan);

// Each template with the table substituted; "Unsupported game argument placeholder." when one
// still holds "${" or a NUL, line feed or carriage return.
Result<std::vector<std::string>> substitute_game_arguments(const std::vector<std::string>& templates,
                                                           const PlaceholderTable& table);

// The program and every argument of the start, in order, without starting anything.
// "Unsupported game argument placeholder.", "A runtime folder contains the Java classpath
// separator. Move the launcher to another folder." and the refusal of code-running Java options.
Result<std::vector<std::string>> loader_command_line(const LoaderStart& start, const LoaderLaunchPlan& plan,
                                                     const std::filesystem::path& marker);

// Starts the game; the plan, with the content lock it holds, is released when this returns.
Result<RunningClient> start_loader_client(const LoaderStart& start, LoaderLaunchPlan plan, const ProgressReport& progress,
                                          ReadyWait wait = {});

}  // namespace velmora
