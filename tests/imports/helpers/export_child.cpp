// Test helper, a launcher process that exports an instance as a Modrinth pack and can be killed
// part-way:
//   export_child <settings file> <instance id>
// Every kind of file is chosen. Prints the archive's path or the error text; exit code 0 on
// success, 1 on a refusal.
#include <cstdio>

#include "core/settings_file.h"
#include "core/store.h"
#include "imports/pack_export.h"

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 3) return 64;
  auto settings = load_settings_file(argv[1]);
  if (!settings) {
    std::printf("%s\n", settings.error().message.c_str());
    return 2;
  }
  Store store(argv[1], std::move(*settings));
  auto answer = export_instance_as_mrpack(argv[2], Options{true, true, true, true, true}, store);
  if (!answer) {
    std::printf("%s\n", answer.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", answer->path.c_str());
  return 0;
}
