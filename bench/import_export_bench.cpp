// Import and export benchmark program, driven by bench/import-export-bench.sh (run by hand).
//
//   import_export_bench <work dir>
//
// Serves 200 generated Fabric jars (300 MB in all) on a loopback Modrinth API and CDN, writes a
// .mrpack listing them as downloads with 2,000 configuration files in its overrides, imports it
// into a new Fabric instance, adds 100 MB of resource packs the fake does not know and exports the
// instance as a Modrinth pack. Then, in the same run, the baselines: curl fetching the 200 files
// one after another plus unzip -q of the pack, and zip -q -6 of the files the export carries.
// The last line is "import_seconds=A fetch_unzip_seconds=B export_seconds=C zip_seconds=D".
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/settings_save.h"
#include "core/store.h"
#include "imports/import_instance.h"
#include "imports/pack_export.h"
#include "support/modrinth_fake.h"
#include "support/runtime_fakes.h"
#include "support/test_ca.h"
#include "support/velmora_packages.h"
#include "util/hashing.h"

namespace {

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

int run(const fs::path& work) {
  ModrinthFake modrinth(std::chrono::seconds(30));
  HttpsFake meta({"meta.fabricmc.net"});
  meta.on("GET", "meta.fabricmc.net", "/v2/versions/loader/1.20.1",
          FakeReply::json(R"([{"loader":{"version":"0.16.10","stable":true}}])"));

  // 200 jars of 0.5 MB to 2.5 MB, 300 MB in all, each a real Fabric mod.
  json::Json files = json::Json::array();
  std::vector<std::string> urls;
  std::uint64_t total = 0;
  for (int i = 0; i < 200; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%03d", i);
    const std::string project = std::string("P") + id, version = std::string("v") + id, file = std::string("m") + id + ".jar";
    std::string body = zip_archive({{"fabric.mod.json", std::string(R"({"id":"m)") + id + "\"}"},
                                    {"payload.bin", generated_body(500'000 + static_cast<std::size_t>(i % 10) * 222'222,
                                                                   static_cast<std::uint32_t>(i))}});
    total += body.size();
    modrinth.add_project(modrinth_project(project, "slug-" + project, "Project " + project, "mod"));
    auto release = modrinth_version(version, project, "1.0", "2024-01-01T00:00:00Z", {"1.20.1"}, {"fabric"}, {{file, body, true}});
    const std::string url = release["files"][0]["url"];
    urls.push_back(url);
    files.push_back({{"path", "mods/" + file},
                     {"hashes", {{"sha1", sha1_hex(body)}, {"sha512", digest_hex(DigestKind::sha512, body)}}},
                     {"env", {{"client", "required"}, {"server", "required"}}},
                     {"downloads", json::Json::array({url})},
                     {"fileSize", body.size()}});
    modrinth.add_release(std::move(release), {{file, std::move(body), true}});
  }
  json::Json index{{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"}, {"name", "Bench pack"},
                   {"files", files},     {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.10"}}}};
  std::vector<ZipFile> members{{"modrinth.index.json", index.dump()}};
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int line = 0; line < 40 + i % 60; ++line) text += "option_" + std::to_string(line) + " = " + std::to_string(i * line) + "\n";
    members.push_back({"overrides/config/mod" + std::to_string(i % 100) + "/part" + std::to_string(i) + ".toml", text});
  }
  const fs::path pack = work / "bench.mrpack";
  write(pack, zip_archive(members));
  std::cerr << "generated " << total / 1'000'000 << " MB in 200 downloads, pack " << fs::file_size(pack) / 1'000'000
            << " MB with 2000 overrides\n";

  // A data folder whose runtime list offers Fabric for 1.20.1.
  const fs::path data = work / "data";
  const fs::path runtimes = work / "runtimes";
  write(runtimes / "catalog.json", R"({"versions":[{"version":"1.20.1","directory":"native-1.20.1"}]})");
  write(runtimes / "loader-catalog.json", R"({"1.20.1":{"fabric-standalone":"stable"}})");
  write(runtimes / "loader-instance-guard.jar", "guard");
  Settings settings = default_settings();
  if (!write_settings_file(data / "launcher-settings.json", settings, false)) return 1;
  Store store(data / "launcher-settings.json", std::move(settings));

  ImportRequest request;
  request.path = pack.string();
  request.profile.id = "bench";
  request.profile.name = "Bench";
  request.profile.version = "1.20.1";
  request.profile.runtime = "fabric-standalone";
  request.profile.memory = 4;
  request.options = {true, true, true, true, true};
  request.runtimes = runtimes;
  ::sync();
  auto start = std::chrono::steady_clock::now();
  auto imported = import_into_new_instance(request, store);
  const double import_seconds = seconds_since(start);
  if (!imported) {
    std::cerr << "import failed: " << imported.error().message << "\n";
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cerr << "import: " << import_seconds << " s, " << imported->copied << " files, maxrss " << usage.ru_maxrss << " KB\n";

  // Baseline of the import: the 200 files one after another, then the pack unpacked.
  const fs::path fetched = work / "curl";
  fs::create_directories(fetched);
  {
    std::ofstream config(work / "curl.cfg");
    for (std::size_t i = 0; i < urls.size(); ++i) config << "url = \"" << urls[i] << "\"\noutput = \"" << i << "\"\n";
  }
  const std::string curl = "cd '" + fetched.string() + "' && curl --silent --no-progress-meter --fail --cacert '" +
                           TestCa::shared().pem_path().string() + "' --connect-to cdn.modrinth.com:443:127.0.0.1:" +
                           std::to_string(modrinth.https().port()) + " -K '" + (work / "curl.cfg").string() + "'";
  ::sync();
  start = std::chrono::steady_clock::now();
  if (!shell(curl) || !shell("unzip -q '" + pack.string() + "' -d '" + (work / "unzipped").string() + "'")) {
    std::cerr << "curl or unzip failed\n";
    return 1;
  }
  const double fetch_unzip_seconds = seconds_since(start);
  std::cerr << "curl one by one + unzip -q: " << fetch_unzip_seconds << " s\n";

  // 100 MB of resource packs nobody knows, then the export.
  const fs::path instance = data / "instances/bench";
  for (int i = 0; i < 10; ++i)
    write(instance / "resourcepacks" / ("pack" + std::to_string(i) + ".zip"), generated_body(10'000'000, 1000u + static_cast<std::uint32_t>(i)));
  ::sync();
  start = std::chrono::steady_clock::now();
  auto exported = export_instance_as_mrpack("bench", {true, true, true, true, true}, store);
  const double export_seconds = seconds_since(start);
  if (!exported) {
    std::cerr << "export failed: " << exported.error().message << "\n";
    return 1;
  }
  std::cerr << "export: " << export_seconds << " s, " << exported->downloads << " downloads, " << exported->overrides
            << " overrides, " << fs::file_size(exported->path) / 1'000'000 << " MB\n";

  // Baseline of the export: the files it carries, zipped.
  ::sync();
  start = std::chrono::steady_clock::now();
  if (!shell("cd '" + instance.string() + "' && zip -q -6 -r '" + (work / "baseline.zip").string() + "' config resourcepacks")) {
    std::cerr << "zip failed\n";
    return 1;
  }
  const double zip_seconds = seconds_since(start);
  std::cerr << "zip -q -6: " << zip_seconds << " s\n";
  std::cout << "import_seconds=" << import_seconds << " fetch_unzip_seconds=" << fetch_unzip_seconds
            << " export_seconds=" << export_seconds << " zip_seconds=" << zip_seconds << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: import_export_bench <work dir>\n";
    return 2;
  }
  return run(argv[1]);
}
