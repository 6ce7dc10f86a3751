// Test helper, a launcher process that imports a pack and can be killed part-way:
//   import_child <settings file> <runtimes folder> <pack> <instance id>
// The new instance is a Fabric 1.20.1 instance taking every kind of file. Prints the number of
// files copied or the error text; exit code 0 on success, 1 on a refusal.
#include <cstdio>

#include "core/settings_file.h"
#include "core/store.h"
#include "imports/import_instance.h"

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 5) return 64;
  auto settings = load_settings_file(argv[1]);
  if (!settings) {
    std::printf("%s\n", settings.error().message.c_str());
    return 2;
  }
  Store store(argv[1], std::move(*settings));
  ImportRequest request;
  request.path = argv[3];
  request.profile.id = argv[4];
  request.profile.name = "Imported";
  request.profile.version = "1.20.1";
  request.profile.runtime = "fabric-standalone";
  request.profile.memory = 4;
  request.options = Options{true, true, true, true, true};
  request.runtimes = argv[2];
  auto answer = import_into_new_instance(request, store);
  if (!answer) {
    std::printf("%s\n", answer.error().message.c_str());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(answer->copied));
  return 0;
}
