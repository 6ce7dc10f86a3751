// Test helper, a second launcher process: prints "true" when the instance lock of the folder
// argv[1] is held, else "false".
#include <cstdio>

#include "core/instance_folders.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  std::puts(velmora::instance_lock_held(argv[1]) ? "true" : "false");
  return 0;
}
