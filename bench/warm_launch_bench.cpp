// Warm launch benchmark program, driven by bench/warm-launch-bench.sh (run by hand, not by CI).
//
//   warm_launch_bench <kind> <work dir> <java> <guard jar> <test classes folder>
//
// Kind "native": builds a data folder whose "native" 1.21.11 instance is fully installed with files sized like
// the real ones (a 56 MB client.jar, about 300 MB of packages, 3,000 asset objects), signs in an
// account with a valid session (no request is needed), then times launch_instance up to the
// "running" stage, split by stage. Kinds "vanilla" and "fabric": see warm_launch_loader.cpp.
// Writes the list of verified files to <work dir>/files.txt and prints
// "warm_launch_ms=N verify_mb_per_s=M verified_bytes=B".
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>

#include "core/settings_save.h"
#include "core/store.h"
#include "auth/auth.h"
#include "instances/launch.h"
#include "core/running_instances.h"
#include "platform/curl_library.h"
#include "runtime/package_files.h"
#include "runtime/runtime_cache.h"
#include "support/runtime_fakes.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"
#include "warm_launch.h"

namespace {

using namespace velmora;
using namespace velmora::bench;
namespace fs = std::filesystem;

struct Installed {
  std::vector<File> files;
  Package package;
};

// Writes the files into the release folder and answers their package record (the archive itself
// is never needed once everything is installed).
Package install(const fs::path& release, const std::vector<std::pair<std::string, std::string>>& files,
                std::uint64_t& bytes, std::ofstream& list) {
  Package package;
  package.sha256 = std::string(64, 'a');
  for (const auto& [path, body] : files) {
    velmora::test::write_file(release / path, body);
    if (path.find("java.exe") != std::string::npos) fs::permissions(release / path, fs::perms::owner_all, fs::perm_options::add);
    package.files.push_back(File{path, body.size(), velmora::test::sha256_hex(body)});
    package.size += body.size();
    bytes += body.size();
    list << (release / path).string() << "\n";
  }
  return package;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: warm_launch_bench <native|vanilla|fabric> <work dir> <java> <guard jar> <test classes folder>\n";
    return 2;
  }
  const std::string kind = argv[1];
  const fs::path work = argv[2], java = argv[3], guard = argv[4], classes = argv[5];
  if (kind == "vanilla" || kind == "fabric") return run_loader_bench(kind, work, java, guard, classes);
  if (kind != "native") {
    std::cerr << "unknown runtime kind: " << kind << "\n";
    return 2;
  }
  const fs::path game_class = classes / "net/minecraft/client/main/Main.class";
  const fs::path data = work / "data";
  fs::create_directories(data);
  if (auto ready = init_runtime_cache(data); !ready) {
    std::cerr << ready.error().message << "\n";
    return 1;
  }
  const fs::path release = runtimes_dir();
  std::ofstream list(work / "files.txt");
  std::uint64_t bytes = 0;
  std::uint32_t seed = 1;
  const std::string build = "native-1.21.11/";

  std::vector<std::pair<std::string, std::string>> java_files = {
      {build + "java/bin/java.exe", "#!/bin/sh\nexec '" + java.string() + "' \"$@\"\n"}};
  for (int i = 0; i < 300; ++i)
    java_files.emplace_back(build + "java/lib/file-" + std::to_string(i) + ".bin",
                            velmora::test::generated_body(380'000, seed++));
  const std::string guard_bytes = velmora::test::read_file(guard);
  std::vector<std::pair<std::string, std::string>> common_files = {
      {"fabric/velmora-mod.jar", velmora::test::generated_body(38'000'000, seed++)},
      {"loader-instance-guard.jar", guard_bytes},
      {build + "instance-guard.jar", guard_bytes}};
  const std::string client = velmora::test::generated_body(56'000'000, seed++);
  const std::string game = velmora::test::zip_archive({{"net/minecraft/client/main/Main.class", velmora::test::read_file(game_class)}});
  std::vector<std::pair<std::string, std::string>> native_files = {{build + "client.jar", client}, {build + "game.jar", game}};
  std::string classpath = "\"instance-guard.jar\",\"game.jar\"";
  for (int i = 0; i < 100; ++i) {
    const std::string name = "libraries/lib-" + std::to_string(i) + ".jar";
    native_files.emplace_back(build + name, velmora::test::generated_body(800'000, seed++));
    classpath += ",\"" + name + "\"";
  }
  std::string index = "{\"objects\":{";
  std::vector<std::pair<std::string, std::string>> objects;
  for (int i = 0; i < 3000; ++i) {
    const std::string body = velmora::test::generated_body(1000 + (i * 7919) % 60'000, seed++);
    const std::string hash = velmora::test::sha1_hex(body);
    index += (i ? ",\"" : "\"") + std::string("o") + std::to_string(i) + "\":{\"hash\":\"" + hash + "\",\"size\":" +
             std::to_string(body.size()) + "}";
    objects.emplace_back(build + "assets/objects/" + hash.substr(0, 2) + "/" + hash, body);
  }
  index += "}}";
  native_files.emplace_back(build + "assets/indexes/29.json", index);
  native_files.emplace_back(build + "runtime.json",
                            "{\"version\":\"1.21.11\",\"clientVersion\":\"1.21.11\",\"mainClass\":\"eu.velmora.launcher.InstanceGuard\","
                            "\"assetIndex\":\"29\",\"java\":\"java/bin/java.exe\",\"classpath\":[" + classpath +
                                "],\"sha256\":\"" + velmora::test::sha256_hex(client) + "\"}");

  PackageGroups groups;
  groups["java21"] = install(release, java_files, bytes, list);
  groups["common"] = install(release, common_files, bytes, list);
  groups["native"] = install(release, native_files, bytes, list);
  for (const auto& [path, body] : objects) {
    velmora::test::write_file(release / path, body);
    list << (release / path).string() << "\n";
    bytes += body.size();
  }
  list.close();
  set_distribution_packages(groups);
  if (auto copied = prepare_java_package(release, groups["java21"]); !copied) {
    std::cerr << copied.error().message << "\n";
    return 1;
  }

  Settings settings = default_settings();
  settings.postLaunchAction = "stay";
  const auto settings_path = data / "launcher-settings.json";
  (void)write_settings_file(settings_path, settings, false);
  Store store(settings_path, std::move(settings));
  auto auth = signed_in_account(data, work / "vault.key");

  // A running launcher has loaded libcurl long before a warm launch (sign-in, catalogue), and the
  // loader kinds' first launch loads it before their timing; so it is loaded here too.
  if (auto curl = platform::load_curl(); !curl) {
    std::cerr << curl.error().message << "\n";
    return 1;
  }

  TimingShell shell;
  LaunchContext context{store, *auth, &shell, "main", "https://api.velmora.eu", std::chrono::milliseconds(350), ReadyWait{}};
  const auto start = Clock::now();
  auto launched = launch_instance(context, "default", false);
  const auto end = Clock::now();
  velmora::test::write_file(data / "instances" / "default" / "stop", "");
  if (!launched) {
    std::cerr << "launch failed: " << launched.error().message << "\n";
    return 1;
  }
  report_stages(shell, end);
  const auto downloading = stage_spans(shell, "downloading", end);
  const auto verifying = stage_spans(shell, "verifying", end);
  if (downloading.empty() || verifying.empty()) {
    std::cerr << "the launch reported no verification\n";
    return 1;
  }
  const auto verify_start = downloading.front().first, verify_end = verifying.back().second;
  const double seconds = std::chrono::duration<double>(verify_end - verify_start).count();
  const double mb = static_cast<double>(bytes) / 1e6;
  // What the span hashes besides each listed file once: the copies in the Java package folder and
  // the start's own check of client.jar. On stderr only; the line below counts each file once.
  const std::uint64_t hashed = bytes + groups["java21"].size + client.size();
  std::cerr << "hashed_bytes=" << hashed << " hashed_mb_per_s=" << static_cast<long>(static_cast<double>(hashed) / 1e6 / seconds)
            << "\n";
  std::cout << "warm_launch_ms=" << whole_ms(end - start) << " verify_mb_per_s=" << static_cast<long>(mb / seconds)
            << " verified_bytes=" << bytes
            << " concurrent_downloads=" << static_cast<int>(store.settings_copy()->concurrentDownloads) << "\n";
  return 0;
}
