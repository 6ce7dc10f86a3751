#pragma once
// Starting an instance of the runtime kind "native": the launcher's own client build, verified
// against its SHA-256, run by Java through the instance guard, which confirms through a ready
// marker file that the new game holds the instance lock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "auth/session.h"
#include "core/launch_progress.h"
#include "core/profile.h"
#include "core/running_client.h"
#include "instances/game_process.h"
#include "platform/java_platform.h"
#include "util/result.h"

namespace velmora {

// A prepared native client build: its folder and what its runtime record says about it.
struct NativeBuild {
  std::filesystem::path folder;        // the build folder; class path entries are relative to it
  std::string mainClass;               // the instance guard class
  std::vector<std::string> classpath;  // entries as stored, relative to `folder`
  std::string assetIndex;
  std::string sha256;                  // of client.jar, 64 lowercase hexadecimal digits
};

struct NativeStart {
  Profile profile;
  Settings settings;  // the launch's settings snapshot
  std::filesystem::path dataFolder;
  MinecraftSession session;
  NativeBuild build;
  std::filesystem::path java;  // the Java 21 program
};

// Receives the "verifying", "preparing" and "starting" reports of a start.
using ProgressSink = std::function<void(const LaunchProgress&)>;

inline constexpr std::string_view kClientCouldNotStart =
    "Client could not start. Another instance may already be running; check its launcher.log.";
inline constexpr std::string_view kClientDidNotConfirm =
    "The client did not confirm its instance lock. Restage the launcher runtime and try again.";

// Verifies client.jar, truncates launcher.log, starts Java (no shell; output and errors to
// launcher.log) and waits for the guard's ready marker. Answers the running game or one of the
// texts above, "Client build is missing.", "Unable to verify client build.",
// "Client build verification failed. Restage the native runtime.", an operating-system error
// text, "Unable to start the bundled Java runtime." or "Unable to check client launch.".
Result<RunningClient> start_native_client(const NativeStart& start, const ProgressSink& progress,
                                          ReadyWait wait = {});

// The arguments after the two marker arguments: heap size, encoding, multiple-instance switch,
// class path, main class and the game's arguments (the access token among them).
std::vector<std::string> native_jvm_arguments(const Profile& profile, const NativeBuild& build,
                                              const std::filesystem::path& instance_folder,
                                              const Settings& settings, const MinecraftSession& session);

}  // namespace velmora
