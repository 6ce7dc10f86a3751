// The "vanilla" and "fabric" kinds of the warm launch benchmark.
//
// The official services, the Fabric meta service and maven and the Velmora package downloads are
// the loopback fakes of the tests, serving a release sized like the real 1.20.1 one (a ~23 MB
// client jar, 40 libraries, 3,800 asset objects of ~600 MB in all). A first launch installs
// everything; the second, timed one finds it all in place. "vanilla" runs Minecraft 1.20.1 on the
// official Java 17 component; "fabric" runs 1.21.11 with the Fabric loader and the launcher's mod
// on the launcher's Java 21 package, the one project its bundle requires already installed in the
// instance (so no Modrinth fake is needed). The
// verification speed is the version cache's files over the warm launch's last "downloading"
// stage; the files are listed in <work dir>/files.txt.
#include <fstream>
#include <thread>

#include "content/content_index.h"
#include "content/required_projects.h"
#include "core/managed_states.h"
#include "core/running_instances.h"
#include "core/settings_save.h"
#include "core/store.h"
#include "instances/launch.h"
#include "modrinth/content_manager.h"
#include "runtime/package_files.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_hosts.h"
#include "support/official_fakes.h"
#include "support/runtime_fakes.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"
#include "warm_launch.h"

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;
namespace hosts = runtime_hosts;
using json::Json;

// Replaces the document's client jar, adds libraries up to 40 and an asset index of 3,800
// objects, every file served with its real digest.
void size_like_a_real_release(Json& document, test::RuntimeServiceFakes& runtime, const fs::path& classes) {
  std::uint32_t seed = 7;
  const std::string client = test::zip_archive(
      {{"net/minecraft/client/main/Main.class", test::read_file(classes / "net/minecraft/client/main/Main.class")},
       {"data/filler.bin", test::generated_body(23'000'000, seed++), 0100644, false}});
  const auto jar = runtime.serve(hosts::kVersionData, "/v1/objects/" + sha1_hex(client) + "/client.jar", client);
  document["downloads"]["client"] = {{"sha1", jar.sha1}, {"size", client.size()}, {"url", jar.url}};

  for (std::size_t i = document["libraries"].size(); i < 40; ++i) {
    const std::string name = "lib" + std::to_string(i);
    const std::string path = "com/example/bench/" + name + "/1.0/" + name + "-1.0.jar";
    const std::string body = test::generated_body(150'000 + (i * 104'729) % 1'500'000, seed++);
    const auto served = runtime.serve(hosts::kLibraries, "/" + path, body);
    document["libraries"].push_back(
        {{"name", "com.example.bench:" + name + ":1.0"},
         {"downloads", {{"artifact", {{"path", path}, {"sha1", served.sha1}, {"size", body.size()}, {"url", served.url}}}}}});
  }

  Json objects = Json::object();
  std::uint64_t total = 0;
  for (int i = 0; i < 3800; ++i) {
    const std::string body = test::generated_body(1000 + (static_cast<std::size_t>(i) * 7919) % 314'000, seed++);
    const std::string hash = sha1_hex(body);
    total += body.size();
    objects["minecraft/bench/object-" + std::to_string(i)] = {{"hash", hash}, {"size", body.size()}};
    (void)runtime.serve(hosts::kResources, "/" + hash.substr(0, 2) + "/" + hash, body);
  }
  const std::string index = Json{{"objects", objects}}.dump();
  const auto served = runtime.serve(hosts::kVersionMeta, "/v1/packages/" + sha1_hex(index) + "/5.json", index);
  document["assetIndex"] = {{"id", "5"}, {"sha1", served.sha1}, {"size", index.size()}, {"totalSize", total},
                            {"url", served.url}};
}

// Waits until no game runs any more (the fake game ends when its instance holds a "stop" file).
bool stop_games(Store& store, const fs::path& instance) {
  test::write_file(instance / "stop", "");
  for (int i = 0; i < 600; ++i) {
    auto running = running_instance_ids(store);
    if (running && running->empty()) {
      fs::remove(instance / "stop");
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The files a warm launch verifies in the version cache, listed for the baseline; their bytes.
std::uint64_t list_verified_files(const fs::path& cache, const fs::path& list_file) {
  std::ofstream list(list_file);
  std::uint64_t bytes = 0;
  for (const char* part : {"minecraft.jar", "libraries", "assets", "logging"}) {
    const fs::path root = cache / part;
    auto add = [&](const fs::path& file) {
      list << file.string() << "\n";
      bytes += fs::file_size(file);
    };
    if (fs::is_regular_file(root)) add(root);
    if (!fs::is_directory(root)) continue;
    for (const auto& item : fs::recursive_directory_iterator(root))
      if (item.is_regular_file() && !item.path().filename().string().starts_with(".")) add(item.path());
  }
  return bytes;
}

// Fabric API as an earlier launch would have installed it for the launcher's mod.
Status install_required_project(const fs::path& instance) {
  const std::string jar = test::zip_archive({{"fabric.mod.json", R"({"schemaVersion":1,"id":"fabric-api","version":"0.92.2"})"}});
  test::write_file(instance / "mods/fabric-api-0.92.2.jar", jar);
  Installed entry;
  entry.projectId = "P7dR8mSH";
  entry.title = "Fabric API";
  entry.versionId = "tFw0iWAk";
  entry.versionNumber = "0.92.2";
  entry.filename = "fabric-api-0.92.2.jar";
  entry.enabled = true;
  entry.sha512 = digest_hex(DigestKind::sha512, jar);
  entry.projectType = "mod";
  entry.sourceId = "fabric-api";
  entry.isProtected = true;
  return save_content_index(instance, Index{{entry}, {}});
}

}  // namespace

int run_loader_bench(const std::string& kind, const fs::path& work, const fs::path& java, const fs::path& guard,
                     const fs::path& classes) {
  const bool fabric = kind == "fabric";
  const std::string version = fabric ? "1.21.11" : "1.20.1";
  const fs::path data = work / "data";
  fs::create_directories(data);
  if (auto ready = init_runtime_cache(data); !ready) {
    std::cerr << ready.error().message << "\n";
    return 1;
  }

  // The launcher's own packages, fetched by the first launch.
  const auto distribution =
      test::native_distribution(java, guard, classes / "net/minecraft/client/main/Main.class", {});
  set_distribution_packages(distribution.groups());
  test::VelmoraServiceFake velmora;
  for (const auto& [name, generated] : distribution.packages) velmora.serve(generated);

  std::cerr << "generating the " << kind << " release\n";
  test::RuntimeServiceFakes runtime;
  test::OfficialFakes official(runtime, java, classes);
  Json document = official.add_modern_version(version, fabric ? "java-runtime-delta" : "java-runtime-gamma", fabric ? 21 : 17);
  size_like_a_real_release(document, runtime, classes);
  official.replace_version(version, document.dump(2));
  if (fabric) {
    official.add_fabric_loaders(version, {{"0.16.10", true}});
    test::write_file(runtimes_dir() / "fabric-support.json",
                     R"({"modFile":"fabric/velmora-mod.jar","sha256":")" + test::sha256_hex("mod bytes") +
                         R"(","versions":{"1.21.11":{"java":"native-1.21.11/java/bin/java.exe","dependencies":[)"
                         R"({"projectId":"fabric-api","versionNumber":"0.92.2"}]}}})");
  }

  Settings settings = default_settings();
  settings.postLaunchAction = "stay";
  Profile profile = default_profile();
  profile.id = "bench";
  profile.version = version;
  profile.runtime = kind;
  settings.profiles = {profile};
  settings.activeProfile = profile.id;
  const auto settings_path = data / "launcher-settings.json";
  (void)write_settings_file(settings_path, settings, false);
  auto shared_store = std::make_shared<Store>(settings_path, std::move(settings));
  Store& store = *shared_store;
  // The states the installed-content checks of the launch take, as set-up registers them.
  managed_states().put(shared_store);
  managed_states().put(content_manager_new());
  auto auth = signed_in_account(data, work / "vault.key");
  const fs::path instance = data / "instances" / profile.id;
  if (fabric)
    if (auto installed = install_required_project(instance); !installed) {
      std::cerr << installed.error().message << "\n";
      return 1;
    }

  std::cerr << "installing with a first launch\n";
  TimingShell cold;
  LaunchContext first{store, *auth, &cold, "main", "https://api.velmora.eu", std::chrono::milliseconds(350), ReadyWait{}};
  first.content = installed_launch_content();
  if (auto launched = launch_instance(first, profile.id, false); !launched) {
    std::cerr << "first launch failed: " << launched.error().message << "\n";
    return 1;
  }
  if (!stop_games(store, instance)) {
    std::cerr << "the first game did not end\n";
    return 1;
  }

  TimingShell shell;
  LaunchContext context = first;
  context.shell = &shell;
  const auto requests = runtime.request_count();
  const auto start = Clock::now();
  auto launched = launch_instance(context, profile.id, false);
  const auto end = Clock::now();
  const bool stopped = stop_games(store, instance);
  if (!launched) {
    std::cerr << "launch failed: " << launched.error().message << "\n";
    return 1;
  }
  if (!stopped) std::cerr << "the game did not end\n";
  if (runtime.request_count() != requests) std::cerr << "the warm launch made requests\n";
  report_stages(shell, end);
  const auto downloading = stage_spans(shell, "downloading", end);
  if (downloading.empty()) {
    std::cerr << "the launch reported no verification\n";
    return 1;
  }
  const fs::path cache = data / (fabric ? "fabric-runtimes" : "minecraft-runtimes") / version;
  const std::uint64_t bytes = list_verified_files(cache, work / "files.txt");
  const double seconds = std::chrono::duration<double>(downloading.back().second - downloading.back().first).count();
  std::cout << "warm_launch_ms=" << whole_ms(end - start)
            << " verify_mb_per_s=" << static_cast<long>(static_cast<double>(bytes) / 1e6 / seconds)
            << " verified_bytes=" << bytes
            << " concurrent_downloads=" << static_cast<int>(store.settings_copy()->concurrentDownloads) << "\n";
  return 0;
}

}  // namespace velmora::bench
