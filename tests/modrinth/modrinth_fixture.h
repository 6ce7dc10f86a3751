#pragma once
// A content manager on a hand-moved clock talking to the loopback Modrinth fake, a Store with a
// few instances, and the managed states a catalogue command body takes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/dispatch.h"
#include "core/store.h"
#include "modrinth/content_manager.h"
#include "platform/clock.h"
#include "support/modrinth_fake.h"
#include "support/temp_dir.h"
#include "util/json_write.h"

namespace velmora::test {

inline Profile instance(std::string id, std::string version, std::string runtime) {
  Profile p;
  p.id = id;
  p.name = "Instance " + id;
  p.version = std::move(version);
  p.memory = 4;
  p.runtime = std::move(runtime);
  return p;
}

class ModrinthFixture : public ::testing::Test {
 protected:
  ModrinthFixture() {
    Settings settings = default_settings();
    settings.profiles = {instance("default", "1.21.11", "native"), instance("fab", "1.20.1", "fabric-standalone"),
                         instance("fab2", "1.20.1", "fabric-standalone"), instance("forge", "1.20.1", "forge"),
                         instance("neo", "1.21.1", "neoforge"), instance("van", "1.20.1", "vanilla")};
    settings.activeProfile = "default";
    store = std::make_shared<Store>(dir / "launcher-settings.json", std::move(settings));
    manager = std::make_shared<ContentManager>(clock);
    states.put(store);
    states.put(manager);
  }

  // Runs a command body with `args` as its argument object.
  CommandAnswer run(CommandAnswer (*body)(Invocation&), const std::string& name, json::Json args) {
    Invocation inv(name, args, "main", states);
    return body(inv);
  }
  static std::string text(const CommandAnswer& answer) {
    return answer.ok() ? json::to_compact(answer.value()) : answer.error().message;
  }

  TempDir dir;
  platform::ManualClock clock;
  ModrinthFake modrinth;
  std::shared_ptr<Store> store;
  std::shared_ptr<ContentManager> manager;
  ManagedStates states;
};

}  // namespace velmora::test
