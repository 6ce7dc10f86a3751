// The import reading benchmark's program (see import-read-bench.sh):
//   import_read_bench generate <home> <pack.zip>   writes the pack and its installed CurseForge instance
//   import_read_bench run <home> <pack.zip> <dest> inspects the pack, then runs both copy steps into dest
// "run" prints "inspect_seconds=X copy_seconds=Y files=N" and the total as "total_seconds=Z".

#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "imports/copy_steps.h"
#include "imports/curseforge_instance.h"
#include "imports/source_inspection.h"
#include "support/velmora_packages.h"
#include "util/hashing.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// Fills whole 8-byte words only, so a size that is not a multiple of 8 leaves up to 7 zero bytes
// at the end. Random content keeps the jars from compressing away.
std::string random_bytes(std::mt19937_64& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  return bytes;
}

// A Fabric mod jar of about `size` bytes that fits any 1.20.1 Fabric instance.
std::string fabric_jar(std::mt19937_64& rng, const std::string& id, std::size_t size) {
  return test::zip_archive({{"fabric.mod.json", R"({"schemaVersion":1,"id":")" + id + R"(","depends":{"minecraft":"~1.20"}})"},
                            {"data.bin", random_bytes(rng, size), 0100644, false}});
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds both halves of one import: the installed instance under home, and a pack whose manifest
// refers to that instance's jars by id. All random content comes from one generator with a fixed
// seed, so repeated runs of a build get the same data, and adding or moving a draw changes
// everything generated after it.
int generate(const fs::path& home, const fs::path& pack) {
  std::mt19937_64 rng(42);
  zip_t* archive = zip_open(pack.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
  if (archive == nullptr) return 1;
  std::vector<std::string> kept;  // libzip reads the buffers when the archive is closed
  // The capacity exceeds the 4,302 entries added below (manifest, 300 jars, 4,000 configuration
  // files, options.txt), so the vector does not reallocate. Growing it would move the strings, and
  // a short string keeps its bytes inside itself, which would leave libzip with a stale pointer.
  kept.reserve(5000);
  auto add = [&](const std::string& name, std::string body, bool deflate) {
    kept.push_back(std::move(body));
    // The last argument, 0, tells libzip not to free the buffer, which stays owned by kept.
    zip_source_t* source = zip_source_buffer(archive, kept.back().data(), kept.back().size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // Jars are stored as they are, being zip archives of random data already; text entries are
    // deflated.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  };
  // The installed instance: 1,000 referenced jars, 600 MB.
  const fs::path instance = home / "curseforge/minecraft/Instances/Bench Pack";
  std::string addons = "[";
  std::string files = "[";
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "ref-" + std::to_string(i) + ".jar";
    const std::string jar = fabric_jar(rng, "ref" + std::to_string(i), 600000);
    write(instance / "mods" / name, jar);
    if (i > 0) {
      addons += ",";
      files += ",";
    }
    // The same ids go into the instance's record and the pack's manifest, so both describe one
    // jar: i = 7 gives project 100007 and file 500007 in each. Length and SHA-1 are taken from the
    // bytes just written and have to follow any change to the jar.
    addons += R"({"addonID":)" + std::to_string(100000 + i) + R"(,"fileNameOnDisk":")" + name + R"(","installedFile":{"id":)" +
              std::to_string(500000 + i) + R"(,"fileLength":)" + std::to_string(jar.size()) +
              R"(,"hashes":[{"algo":1,"value":")" + sha1_hex(jar) + R"("}]}})";
    files += R"({"projectID":)" + std::to_string(100000 + i) + R"(,"fileID":)" + std::to_string(500000 + i) + R"(,"required":true})";
  }
  write(instance / "minecraftinstance.json", R"({"name":"Bench Pack","installedAddons":)" + addons + "]}");
  add("manifest.json",
      R"({"manifestType":"minecraftModpack","manifestVersion":1,"name":"Bench Pack","overrides":"overrides",)"
      R"("minecraft":{"version":"1.20.1","modLoaders":[{"id":"fabric-0.15.11","primary":true}]},"files":)" + files + "]}",
      true);
  // The overrides: 300 Fabric jars (about 1.2 MB each) and 4,000 configuration files (10 KB each).
  for (int i = 0; i < 300; ++i) add("overrides/mods/own-" + std::to_string(i) + ".jar", fabric_jar(rng, "own" + std::to_string(i), 1200000), false);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    while (text.size() < 10000) text += "option" + std::to_string(rng() % 100000) + "=" + std::to_string(rng()) + "\n";
    // Forty files share a folder: file 39 goes to mod0, file 40 to mod1 and file 3999 to mod99.
    add("overrides/config/mod" + std::to_string(i / 40) + "/file" + std::to_string(i) + ".toml", text, true);
  }
  add("overrides/options.txt", "fov:0.5\nkey_key.jump:key.keyboard.space\n", true);
  // The archive is written out here, while kept is still alive; a failed close becomes exit code
  // 1.
  return zip_close(archive) == 0 ? 0 : 1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const fs::path& home, const fs::path& pack, const fs::path& dest) {
  // The environment is redirected before the first import call, so that folders looked up through
  // these variables lie under the generated home and not in the user's own. The variables that
  // could name another place are removed.
  setenv("USERPROFILE", home.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) unsetenv(name);
  const auto start = std::chrono::steady_clock::now();
  auto source = inspect_import_source(pack.string());
  if (!source) {
    std::fprintf(stderr, "%s\n", source.error().message.c_str());
    return 1;
  }
  const ImportCandidate candidate = read_pack_manifest(*source, std::nullopt);
  if (!candidate.canImport) {
    std::fprintf(stderr, "%s\n", candidate.notes.back().c_str());
    return 1;
  }
  // The first figure covers opening the pack and reading its manifest. Preparing the profile and
  // the target folder below falls between the two clocks and is not counted.
  const double inspect = seconds_since(start);
  Profile profile;
  profile.id = "bench";
  profile.name = "Bench";
  profile.version = "1.20.1";
  profile.runtime = "fabric-standalone";
  profile.memory = 4;
  const Options all{true, true, true, true, true};
  fs::create_directories(dest);
  const auto copy_start = std::chrono::steady_clock::now();
  // The references have to be read before the overrides are extracted, because the extraction
  // takes the source over by move and its manifest may not be used after that.
  auto references = read_curseforge_instance(source->manifest, std::nullopt);
  if (!references) {
    std::fprintf(stderr, "%s\n", references.error().message.c_str());
    return 1;
  }
  auto extracted = extract_pack_overrides({std::move(*source), dest, profile, all});
  if (!extracted) {
    std::fprintf(stderr, "%s\n", extracted.error().message.c_str());
    return 1;
  }
  // Both steps write into the same dest with the same profile and options; this one takes over the
  // references read above.
  auto copied = copy_curseforge_references({std::move(*references), dest, profile, all});
  if (!copied) {
    std::fprintf(stderr, "%s\n", copied.error().message.c_str());
    return 1;
  }
  const double copy = seconds_since(copy_start);
  std::printf("inspect_seconds=%.3f copy_seconds=%.3f files=%llu notes=%zu\n", inspect, copy,
              static_cast<unsigned long long>(extracted->written + copied->written), extracted->notes.size() + copied->notes.size());
  // The total is the sum of the two timed parts, not the time since the start: 0.400 and 2.100
  // give 2.500.
  std::printf("total_seconds=%.3f\n", inspect + copy);
  return 0;
}

}  // namespace

// Each mode needs its exact argument count, program name included, so 4 for generate and 5 for
// run. Anything else prints the usage and returns 2, while a failed step returns 1.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return generate(argv[2], argv[3]);
  if (mode == "run" && argc == 5) return run(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: import_read_bench generate <home> <pack.zip> | run <home> <pack.zip> <dest>\n");
  return 2;
}
