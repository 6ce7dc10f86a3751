// Test helper: records its working folder and arguments, NUL-separated, in the file named by
// VELMORA_ARGS_OUT (written whole, then renamed into place) or on standard output; exits with the
// code in VELMORA_EXIT_CODE (0 when unset).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  std::string record = std::filesystem::current_path().string();
  record += '\0';
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    record += '\0';
  }
  if (const char* out = std::getenv("VELMORA_ARGS_OUT")) {
    std::string partial = std::string(out) + ".partial";
    velmora::test::write_file(partial, record);
    std::filesystem::rename(partial, out);
  } else {
    std::fwrite(record.data(), 1, record.size(), stdout);
  }
  const char* code = std::getenv("VELMORA_EXIT_CODE");
  return code ? std::atoi(code) : 0;
}
