// Content install benchmark program, driven by bench/content-bench.sh (run by hand, not by CI).
//
//   content_bench <work dir> <N>
//
// Publishes a generated modpack of 200 member files (300 MB in all) on a loopback Modrinth API and
// CDN, installs it into a fresh Fabric instance with concurrentDownloads = N, then fetches the same
// files with curl --parallel --parallel-max N from the same server. Prints both times, the install's
// request count and peak RSS; the last line is "install_seconds=A curl_seconds=B".
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "content/content_install.h"
#include "core/settings.h"
#include "core/store.h"
#include "modrinth/content_manager.h"
#include "support/modrinth_fake.h"
#include "support/runtime_fakes.h"
#include "support/test_ca.h"
#include "support/velmora_packages.h"
#include "util/hashing.h"

namespace {

using namespace velmora;
using namespace velmora::test;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const std::filesystem::path& work, int n) {
  ModrinthFake modrinth;
  HttpsFake meta({"meta.fabricmc.net"});
  meta.on("GET", "meta.fabricmc.net", "/v2/versions/loader/1.20.1",
          FakeReply::json(R"([{"loader":{"version":"0.16.10","stable":true}}])"));

  // 200 members of 0.5 MB to 2.5 MB, 300 MB in all.
  json::Json members = json::Json::array();
  std::vector<std::string> urls;
  std::uint64_t total = 0;
  for (int i = 0; i < 200; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%03d", i);
    const std::string project = std::string("P") + id, version = std::string("v") + id, file = std::string("f") + id + ".jar";
    std::string body = generated_body(500'000 + static_cast<std::size_t>(i % 10) * 222'222, static_cast<std::uint32_t>(i));
    total += body.size();
    modrinth.add_project(modrinth_project(project, "slug-" + project, "Project " + project, "mod"));
    auto release = modrinth_version(version, project, "1.0", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"}, {{file, body, true}});
    const std::string url = release["files"][0]["url"];
    urls.push_back(url);
    members.push_back({{"path", "mods/" + file},
                       {"hashes", {{"sha1", sha1_hex(body)}, {"sha512", digest_hex(DigestKind::sha512, body)}}},
                       {"env", {{"client", "required"}, {"server", "required"}}},
                       {"downloads", json::Json::array({url})},
                       {"fileSize", body.size()}});
    modrinth.add_release(std::move(release), {{file, std::move(body), true}});
  }
  json::Json index{{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Bench pack"},
                   {"files", members},   {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.10"}}}};
  const std::string pack = zip_archive({{"modrinth.index.json", index.dump()}, {"overrides/config/bench.toml", "x=1"}});
  modrinth.add_project(modrinth_project("PACK", "bench-pack", "Bench pack", "modpack"));
  auto pack_release = modrinth_version("pk1", "PACK", "1.0", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"}, {{"bench.mrpack", pack, true}});
  urls.push_back(pack_release["files"][0]["url"]);
  modrinth.add_release(std::move(pack_release), {{"bench.mrpack", pack, true}});
  std::cerr << "generated " << total / 1'000'000 << " MB in 200 files\n";

  // The install, into a fresh Fabric instance.
  Settings settings = default_settings();
  Profile profile;
  profile.id = "bench";
  profile.name = "Bench";
  profile.version = "1.20.1";
  profile.memory = 4;
  profile.runtime = "fabric";
  settings.profiles = {profile};
  settings.activeProfile = profile.id;
  settings.concurrentDownloads = static_cast<std::uint8_t>(n);
  const auto data = work / ("data-" + std::to_string(n));
  std::filesystem::create_directories(data);
  Store store(data / "launcher-settings.json", std::move(settings));
  ContentManager manager;
  modrinth.https().clear_requests();
  // What earlier runs (or anything else) left for the disk is written out first: the install flushes
  // its index to the disk and would otherwise wait for all of it, which curl, flushing nothing, never does.
  ::sync();
  auto start = std::chrono::steady_clock::now();
  auto installed = install_content(store, manager, nullptr, {"bench", "PACK", std::nullopt, InstallMode::Install});
  const double install_seconds = seconds_since(start);
  if (!installed) {
    std::cerr << "install failed: " << installed.error().message << "\n";
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cerr << "N=" << n << " install: " << install_seconds << " s, " << installed->size() << " entries, "
            << modrinth.https().requests().size() << " requests, maxrss " << usage.ru_maxrss << " KB\n";

  // curl fetching the same files from the same server.
  const auto out = work / ("curl-" + std::to_string(n));
  std::filesystem::create_directories(out);
  {
    std::ofstream config(work / "curl.cfg");
    for (std::size_t i = 0; i < urls.size(); ++i) config << "url = \"" << urls[i] << "\"\noutput = \"" << i << "\"\n";
  }
  const std::string command = "cd '" + out.string() + "' && curl --silent --no-progress-meter --fail --parallel --parallel-max " +
                              std::to_string(n) + " --cacert '" + TestCa::shared().pem_path().string() +
                              "' --connect-to cdn.modrinth.com:443:127.0.0.1:" + std::to_string(modrinth.https().port()) +
                              " -K '" + (work / "curl.cfg").string() + "'";
  start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::cerr << "curl failed\n";
    return 1;
  }
  const double curl_seconds = seconds_since(start);
  std::cerr << "N=" << n << " curl --parallel: " << curl_seconds << " s\n";
  std::cout << "install_seconds=" << install_seconds << " curl_seconds=" << curl_seconds << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: content_bench <work dir> <N>\n";
    return 2;
  }
  return run(argv[1], std::stoi(argv[2]));
}
