#pragma once
// Preparing a client from the official version metadata, for every runtime kind but "native":
// the version cache folder (minecraft-runtimes/<version>, or fabric-runtimes/<version> for the
// Fabric kinds) under its .prepare.lock, the version document, the Java runtime, one verified
// batch of client jar, libraries, natives, logging configuration and assets, the instance's
// content checks and the launch plan. And the dispatch of a loader launch by runtime kind.

#include <string_view>

#include "net/http_client.h"
#include "runtime/loader_plan.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kOfficialUserAgent = "VelmoraLauncher/Preview";

// The client of official and Fabric downloads: its own user agent, 180 s per request, no redirects.
net::ClientOptions official_client_options();

// The plan of a "vanilla", "fabric" or "fabric-standalone" instance, and the base plan of the
// loaders; the error text of the first step that fails.
Result<LoaderLaunchPlan> prepare_minecraft_client(const ClientPreparation& preparation);

// The launch plan of any runtime kind but "native", once the kind is offered for the version.
Result<LoaderLaunchPlan> prepare_loader_runtime(const ClientPreparation& preparation);

}  // namespace velmora
