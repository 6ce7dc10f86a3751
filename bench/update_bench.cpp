// Update benchmark program, driven by bench/update-bench.sh (run by hand, not by CI).
//
//   update_bench generate <files dir> <manifest file>    200 files, about 300 MB, and their manifest
//   update_bench serve <files dir> <manifest file> <port file> <ca file>
//       HTTPS server for api.velmora.eu: the stable manifest and /files/<name>
//   update_bench run <work dir> <port> <ca file> <N>
//       a check and a download with N downloads at once, then the installation's re-verification
//       of every staged file; prints "download_seconds=<s> verify_seconds=<s> stage=<folder>"
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/store.h"
#include "net/transport.h"
#include "services/update_check.h"
#include "services/update_download.h"
#include "support/runtime_fakes.h"
#include "support/test_ca.h"
#include "util/hashing.h"
#include "util/json_values.h"

namespace {

using namespace velmora;
constexpr const char* kHost = "api.velmora.eu";

std::string file_name(int i) {
  if (i == 0) return "velmora-launcher";
  if (i == 1) return "velmora-launcher-window.so";
  return "lib/f" + std::to_string(i);
}

int generate(const std::string& dir, const std::string& manifest_file) {
  json::OrderedJson files = json::OrderedJson::array();
  std::uint64_t total = 0;
  for (int i = 0; i < 200; ++i) {
    // 0.5 MB to 2.5 MB, 1.5 MB on average.
    const std::size_t size = 500'000 + static_cast<std::size_t>((i * 7919) % 200) * 10'000;
    const std::string body = test::generated_body(size, static_cast<std::uint32_t>(i));
    const std::string name = "f" + std::to_string(i);
    std::ofstream(dir + "/" + name, std::ios::binary) << body;
    json::OrderedJson entry = json::OrderedJson::object();
    entry["path"] = file_name(i);
    if (i == 0) entry["role"] = "launcher";
    entry["url"] = std::string("https://") + kHost + "/files/" + name;
    entry["size"] = body.size();
    entry["sha256"] = sha256_hex(body);
    files.push_back(std::move(entry));
    total += body.size();
  }
  json::OrderedJson manifest = {{"version", "1.0.2"}, {"channel", "stable"}, {"platform", "linux-x86_64"}};
  manifest["files"] = std::move(files);
  std::ofstream(manifest_file) << manifest.dump();
  std::cerr << "generated " << total / 1'000'000 << " MB\n";
  return 0;
}

int serve(const std::string& dir, const std::string& manifest_file, const std::string& port_file,
          const std::string& ca_file) {
  const auto& ca = test::TestCa::shared();
  std::filesystem::copy_file(ca.pem_path(), ca_file, std::filesystem::copy_options::overwrite_existing);
  auto cert = ca.issue({kHost});
  httplib::SSLServer server(cert.cert.get(), cert.key.get());
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_tcp_nodelay(true);
  // Like a CDN (nginx keeps a connection for 1,000 requests), not cpp-httplib's five, so both sides
  // reuse connections instead of spending the run on TLS handshakes.
  server.set_keep_alive_max_count(1000);
  std::ifstream in(manifest_file);
  const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  server.Get("/launcher/updates/stable.json", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(manifest, "application/json");
  });
  server.set_mount_point("/files", dir);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::ofstream(port_file) << port << "\n";
  server.listen_after_bind();
  return 0;
}

int run(const std::string& work, int port, const std::string& ca_file, int n) {
  net::set_transport_override({{std::string(kHost) + ":443:127.0.0.1:" + std::to_string(port)}, ca_file});
  const std::filesystem::path data = std::filesystem::path(work) / "data", app = std::filesystem::path(work) / "app";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(app);
  Settings settings = default_settings();
  settings.concurrentDownloads = static_cast<std::uint8_t>(n);
  Store store(data / "launcher-settings.json", std::move(settings));
  const auto exe = app / "velmora-launcher";
  Updater updater(data, {}, LauncherIdentity{"1.0.1", 1, [exe] { return Result<std::filesystem::path>(exe); }});
  auto checked = check_for_update(updater, store);
  if (!checked || checked->status != "available") {
    std::cerr << "check: " << (checked ? checked->status : checked.error().message) << "\n";
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  auto downloaded = download_pending_update(updater, store);
  const std::chrono::duration<double> download = std::chrono::steady_clock::now() - start;
  if (!downloaded) {
    std::cerr << "download: " << downloaded.error().message << "\n";
    return 1;
  }
  auto manifest = pending_update_copy(updater).value().value();
  const auto stage = update_stage_folder(updater, manifest);
  const auto verify_start = std::chrono::steady_clock::now();
  if (auto verified = verify_update_files(stage, manifest.files, manifest.files.size()); !verified) {
    std::cerr << "verify: " << verified.error().message << "\n";
    return 1;
  }
  const std::chrono::duration<double> verify = std::chrono::steady_clock::now() - verify_start;
  std::cout << "download_seconds=" << download.count() << " verify_seconds=" << verify.count()
            << " stage=" << stage.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "generate") return generate(a[1], a[2]);
  if (a.size() == 5 && a[0] == "serve") return serve(a[1], a[2], a[3], a[4]);
  if (a.size() == 5 && a[0] == "run") return run(a[1], std::stoi(a[2]), a[3], std::stoi(a[4]));
  std::cerr << "usage: see the comment at the top of update_bench.cpp\n";
  return 2;
}
