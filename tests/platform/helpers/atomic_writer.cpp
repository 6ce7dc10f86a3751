// Test helper: creates the file argv[2] to say it runs, then replaces the file argv[1] again and
// again through write_file_atomically, alternating 1 MiB of 'B' and 1 MiB of 'A', until it is killed.
#include <cstdio>
#include <string>

#include "support/temp_dir.h"
#include "platform/atomic_file.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string versions[2] = {std::string(1 << 20, 'B'), std::string(1 << 20, 'A')};
  velmora::test::write_file(argv[2], "running");
  for (unsigned long i = 0;; ++i) {
    velmora::Status st = velmora::write_file_atomically(argv[1], versions[i % 2]);
    if (!st) {
      std::fprintf(stderr, "%s\n", st.error().message.c_str());
      return 1;
    }
  }
}
