// Test helper, a launcher process starting a native game:
//   instance_game_start <data folder> <build folder> <java> <sha256> <class path entry>...
// Prints "started" or the error text on one line; after a start it waits for the game to end.
#include <cstdio>

#include "instances/native_start.h"

int main(int argc, char** argv) {
  if (argc < 6) return 64;
  velmora::NativeStart start;
  start.profile = velmora::default_profile();
  start.profile.id = "shared";
  start.profile.memory = 2;
  start.settings = velmora::default_settings();
  start.dataFolder = argv[1];
  start.session.name = "Tester";
  start.session.uuid = "0123456789abcdef0123456789abcdef";
  start.session.token = "helper-token";
  start.build.folder = argv[2];
  start.build.mainClass = "eu.velmora.launcher.InstanceGuard";
  start.build.assetIndex = "29";
  start.build.sha256 = argv[4];
  for (int i = 5; i < argc; ++i) start.build.classpath.emplace_back(argv[i]);
  start.java = argv[3];
  auto client = velmora::start_native_client(start, {});
  std::printf("%s\n", client ? "started" : client.error().message.c_str());
  std::fflush(stdout);
  if (client) (void)client->process->wait();
  return 0;
}
