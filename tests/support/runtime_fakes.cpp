/*
 * Runs one HTTPS fake per service group and routes every served file to the group whose host list
 * contains its host. The same list sets up the fakes and drives the lookup, so the two agree.
 * Taking a service down empties its slot: registering on it then throws, and the request count
 * passes over it.
 */
#include "support/runtime_fakes.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <thread>

#include "runtime/runtime_hosts.h"

namespace velmora::test {
namespace {

namespace hosts = velmora::runtime_hosts;

std::vector<std::string> hosts_of(RuntimeService which) {
  switch (which) {
    case RuntimeService::official:
      return {std::string(hosts::kVersionMeta), std::string(hosts::kVersionData), std::string(hosts::kLibraries),
              std::string(hosts::kResources),   std::string(hosts::kLauncher),    std::string(hosts::kLauncherMeta)};
    case RuntimeService::fabric:
      return {std::string(hosts::kFabricMeta), std::string(hosts::kFabricMaven)};
    case RuntimeService::forge:
      return {std::string(hosts::kForgeMaven)};
    case RuntimeService::neoforge:
      return {std::string(hosts::kNeoForgeMaven)};
  }
  return {};
}

}  // namespace

// A linear congruential generator, so the same size and seed give the same bytes and digest on
// every run. It emits the top byte of the state because the low bits repeat quickly. Seed 0 starts
// at state 1, which steps to 1015568748 and yields 60 as the first byte.
std::string generated_body(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// Versions are inserted unescaped, so they must not contain XML markup characters.
std::string maven_metadata_xml(const std::vector<std::string>& versions) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n  <versioning>\n    <versions>\n";
  for (const auto& v : versions) out += "      <version>" + v + "</version>\n";
  return out + "    </versions>\n  </versioning>\n</metadata>\n";
}

std::string fabric_game_versions_json(const std::vector<std::string>& versions) {
  std::string out = "[";
  for (size_t i = 0; i < versions.size(); ++i) {
    if (i) out += ",";
    out += R"({"version":")" + versions[i] + R"(","stable":true})";
  }
  return out + "]";
}

FakeHandler InFlightProbe::wrap(FakeReply reply) {
  // The handler keeps a pointer to the probe, so the probe must outlive the fake's use of it.
  return [this, reply = std::move(reply)](const FakeRequest&) {
    const int current = ++now_;
    int seen = peak_.load();
    // Raises the peak without losing a concurrent update: a failed exchange reloads `seen`. If
    // requests 1 and 2 overlap and 2 is stored first, request 1 sees 2 and stops.
    while (current > seen && !peak_.compare_exchange_weak(seen, current)) {
    }
    std::this_thread::sleep_for(hold_);
    --now_;
    return reply;
  };
}

RuntimeServiceFakes::RuntimeServiceFakes() {
  for (auto which : {RuntimeService::official, RuntimeService::fabric, RuntimeService::forge, RuntimeService::neoforge})
    fakes_[static_cast<int>(which)] = std::make_unique<HttpsFake>(hosts_of(which));
}

HttpsFake& RuntimeServiceFakes::service(RuntimeService which) {
  auto& fake = fakes_[static_cast<int>(which)];
  if (!fake) throw std::logic_error("service is down");
  return *fake;
}

// Destroys the fake, so references obtained earlier from service() are no longer valid.
void RuntimeServiceFakes::take_down(RuntimeService which) { fakes_[static_cast<int>(which)].reset(); }

HttpsFake& RuntimeServiceFakes::owner_of(std::string_view host) {
  for (auto which : {RuntimeService::official, RuntimeService::fabric, RuntimeService::forge, RuntimeService::neoforge})
    for (const auto& h : hosts_of(which))
      if (h == host) return service(which);
  // An unknown host ends here, while a known host whose service is down throws logic_error from
  // service().
  throw std::invalid_argument("no fake serves " + std::string(host));
}

ServedFile RuntimeServiceFakes::serve(std::string_view host, std::string_view path, std::string body) {
  // The body is copied and hashed before the next line moves it away.
  ServedFile file{"https://" + std::string(host) + std::string(path), body, sha1_hex(body)};
  FakeReply reply = FakeReply::text(std::move(body));
  reply.content_type = "application/octet-stream";
  owner_of(host).on("GET", std::string(host), std::string(path), std::move(reply));
  return file;
}

// `sha1_of` is content to hash, not a digest. Passing "abcd" with a reply body of "abc" describes
// a file whose download fails its digest check.
ServedFile RuntimeServiceFakes::serve(std::string_view host, std::string_view path, FakeReply reply, std::string sha1_of) {
  ServedFile file{"https://" + std::string(host) + std::string(path), reply.body, sha1_hex(sha1_of)};
  owner_of(host).on("GET", std::string(host), std::string(path), std::move(reply));
  return file;
}

void RuntimeServiceFakes::serve_forge_versions(const std::vector<std::string>& versions) {
  service(RuntimeService::forge)
      .on("GET", std::string(hosts::kForgeMaven), "/net/minecraftforge/forge/maven-metadata.xml",
          FakeReply::text(maven_metadata_xml(versions)));
}

void RuntimeServiceFakes::serve_neoforge_versions(const std::vector<std::string>& versions) {
  service(RuntimeService::neoforge)
      .on("GET", std::string(hosts::kNeoForgeMaven), "/releases/net/neoforged/neoforge/maven-metadata.xml",
          FakeReply::text(maven_metadata_xml(versions)));
}

void RuntimeServiceFakes::serve_fabric_game_versions(const std::vector<std::string>& versions) {
  service(RuntimeService::fabric)
      .on("GET", std::string(hosts::kFabricMeta), "/v2/versions/game", FakeReply::json(fabric_game_versions_json(versions)));
}

// Requests seen by a service drop out of the sum once it is taken down, so the total can shrink.
std::size_t RuntimeServiceFakes::request_count() const {
  std::size_t n = 0;
  for (const auto& fake : fakes_)
    if (fake) n += fake->requests().size();
  return n;
}

}  // namespace velmora::test
