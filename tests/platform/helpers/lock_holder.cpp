// Test helper: takes the lock on argv[1] (waiting if needed), creates the file argv[2] to say so,
// and holds the lock until its standard input ends.
#include <unistd.h>

#include <cstdio>

#include "platform/file_lock.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  auto lock = velmora::platform::lock_file(argv[1]);
  if (!lock) {
    std::fprintf(stderr, "%s\n", lock.error().message.c_str());
    return 1;
  }
  velmora::test::write_file(argv[2], "ready");
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
