// Download benchmark program, driven by bench/download-bench.sh (run by hand, not by CI).
//
//   download_bench serve <files dir> <port file> <ca file>   HTTPS server for the generated files
//   download_bench generate <files dir> <url list>           writes the files and their URL list
//   download_bench fetch <target dir> <url list> <port> <ca file> <N>
//       one batch of prepare_runtime_files; prints "seconds=<s> events=<n> maxrss_kb=<k>", where
//       <n> counts the progress events the batch reported
#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "net/transport.h"
#include "runtime/runtime_downloads.h"
#include "support/runtime_fakes.h"
#include "support/test_ca.h"

namespace {

constexpr const char* kHost = "resources.download.minecraft.net";

int generate(const std::string& dir, const std::string& list) {
  std::filesystem::create_directories(dir);
  std::ofstream out(list);
  // Sizes from 1 KB to 1 MB, most of them small, about 400 MB in all.
  std::uint64_t total = 0;
  for (int i = 0; i < 4000; ++i) {
    const double x = static_cast<double>((i * 7919) % 4000) / 3999.0;
    const double x3 = x * x * x;
    const std::size_t clipped = static_cast<std::size_t>(1000 + (1'048'576 - 1000) * x3 * x3 * x3);
    const std::string body = velmora::test::generated_body(clipped, static_cast<std::uint32_t>(i));
    const std::string name = "f" + std::to_string(i);
    std::ofstream(dir + "/" + name, std::ios::binary) << body;
    out << name << " " << velmora::test::sha1_hex(body) << " " << body.size() << "\n";
    total += body.size();
  }
  std::cerr << "generated " << total / 1'000'000 << " MB\n";
  return 0;
}

int serve(const std::string& dir, const std::string& port_file, const std::string& ca_file) {
  const auto& ca = velmora::test::TestCa::shared();
  std::filesystem::copy_file(ca.pem_path(), ca_file, std::filesystem::copy_options::overwrite_existing);
  auto cert = ca.issue({kHost});
  httplib::SSLServer server(cert.cert.get(), cert.key.get());
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_tcp_nodelay(true);
  // Like a CDN (nginx keeps a connection for 1,000 requests), not cpp-httplib's five, so both sides
  // reuse connections instead of spending the run on TLS handshakes.
  server.set_keep_alive_max_count(1000);
  server.set_mount_point("/o", dir);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::ofstream(port_file) << port << "\n";
  server.listen_after_bind();
  return 0;
}

int fetch(const std::string& target, const std::string& list, int port, const std::string& ca_file, int n) {
  velmora::net::set_transport_override({{std::string(kHost) + ":443:127.0.0.1:" + std::to_string(port)}, ca_file});
  std::vector<velmora::net::BatchFile> files;
  std::ifstream in(list);
  std::string name, sha1;
  std::uint64_t size = 0;
  while (in >> name >> sha1 >> size)
    files.push_back({std::filesystem::path(target) / name, std::string("https://") + kHost + "/o/" + name,
                     velmora::DigestKind::sha1, sha1, size});
  velmora::net::ClientOptions options;
  options.timeout = std::chrono::seconds(600);
  options.max_body_bytes.reset();
  options.user_agent = "VelmoraLauncher/Preview";
  velmora::net::HttpClient client(options);
  std::uint64_t events = 0;
  velmora::ProgressReport report = [&](const velmora::LaunchProgress&) { ++events; };
  const auto start = std::chrono::steady_clock::now();
  auto status = velmora::prepare_runtime_files(files, client, report, "bench", static_cast<std::uint8_t>(n));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!status) {
    std::cerr << "batch failed: " << status.error().message << "\n";
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::cout << "seconds=" << took.count() << " events=" << events << " maxrss_kb=" << usage.ru_maxrss << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "generate") return generate(a[1], a[2]);
  if (a.size() == 4 && a[0] == "serve") return serve(a[1], a[2], a[3]);
  if (a.size() == 6 && a[0] == "fetch") return fetch(a[1], a[2], std::stoi(a[3]), a[4], std::stoi(a[5]));
  std::cerr << "usage: see the comment at the top of download_bench.cpp\n";
  return 2;
}
