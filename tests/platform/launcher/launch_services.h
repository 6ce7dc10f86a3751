#pragma once
// The hosts a "vanilla", "fabric-standalone" or "fabric" launch of Minecraft 1.21.11 reaches, for
// the window test: the official version manifest, version document, client jar, libraries, asset
// objects and Java runtime catalogue (a Java 21 component that runs the machine's Java), the Fabric
// meta service and maven with one stable loader, the loader lists of the runtime list refresh, and
// the Velmora service's package downloads (the launcher's Java, its instance guard and its mod).
// The game is the tests' fake game, started by the real JVM through the instance guard.

#include <filesystem>
#include <memory>
#include <string>

#include "support/official_fakes.h"
#include "support/runtime_fakes.h"
#include "support/velmora_packages.h"
#include "util/json_values.h"

namespace velmora::test {

class LaunchServices {
 public:
  LaunchServices(const std::filesystem::path& java, const std::filesystem::path& test_classes,
                 const std::filesystem::path& guard_jar);

  // Adds to the services fake's line what the test launcher needs besides the routes:
  // "packages", the generated packages in the shape of the distribution manifest's "groups"
  // (the test launcher's VELMORA_TEST_PACKAGES), and "fabric_bundle", the text of a
  // fabric-support.json naming the generated mod and two catalogue projects as required.
  void describe(json::Json& line) const;
  // The fake standing for api.velmora.eu, for other routes of that host.
  HttpsFake& velmora() { return velmora_.fake(); }

 private:
  RuntimeServiceFakes runtime_;
  OfficialFakes official_;
  NativeDistribution distribution_;
  VelmoraServiceFake velmora_;
};

}  // namespace velmora::test
