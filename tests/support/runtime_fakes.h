#pragma once
// Loopback HTTPS fakes of the services runtime files and loader metadata come from: the official
// version metadata, data, libraries, resources and launcher hosts; the Fabric meta service and
// maven; the Forge maven; the NeoForge maven. Each group runs as its own fake so that a test can
// take one service down while the others answer. Files are generated with their real SHA-1.

#include "util/hashing.h"
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/https_fake.h"

namespace velmora::test {

using velmora::sha1_hex;
// `size` bytes of varied content that differ with `seed`.
std::string generated_body(std::size_t size, std::uint32_t seed);

// Maven metadata listing `versions` in order; a Fabric meta answer of game versions.
std::string maven_metadata_xml(const std::vector<std::string>& versions);
std::string fabric_game_versions_json(const std::vector<std::string>& versions);

// A file the fakes serve, as a download batch would describe it.
struct ServedFile {
  std::string url;
  std::string body;
  std::string sha1;
};

// Counts requests a handler is working on at the same moment, holding each for a while so that
// overlapping connections show.
class InFlightProbe {
 public:
  explicit InFlightProbe(std::chrono::milliseconds hold) : hold_(hold) {}
  FakeHandler wrap(FakeReply reply);
  int peak() const { return peak_.load(); }

 private:
  std::chrono::milliseconds hold_;
  std::atomic<int> now_{0};
  std::atomic<int> peak_{0};
};

enum class RuntimeService { official, fabric, forge, neoforge };

class RuntimeServiceFakes {
 public:
  RuntimeServiceFakes();

  HttpsFake& service(RuntimeService which);
  // Stops one service: its hosts then refuse connections.
  void take_down(RuntimeService which);

  // Serves `body` with GET at https://<host><path>.
  ServedFile serve(std::string_view host, std::string_view path, std::string body);
  ServedFile serve(std::string_view host, std::string_view path, FakeReply reply, std::string sha1_of);

  // The three loader documents the runtime list refresh reads.
  void serve_forge_versions(const std::vector<std::string>& versions);
  void serve_neoforge_versions(const std::vector<std::string>& versions);
  void serve_fabric_game_versions(const std::vector<std::string>& versions);

  // Requests of every running service.
  std::size_t request_count() const;

 private:
  HttpsFake& owner_of(std::string_view host);
  std::unique_ptr<HttpsFake> fakes_[4];
};

}  // namespace velmora::test
