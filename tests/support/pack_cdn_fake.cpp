/*
 * Registers pack files on one loopback HTTPS fake and returns the index entries describing them.
 * The address, the route and the request count build their path through the same helper, so one
 * pack-relative path identifies a file in every call.
 */
#include "support/pack_cdn_fake.h"

#include "support/modrinth_pack.h"

namespace velmora::test {
namespace {

constexpr const char* kCdn = "cdn.modrinth.com";

std::string cdn_path(const std::string& path) { return "/data/AABBCCDD/versions/EEFFGGHH/" + path; }

}  // namespace

PackCdnFake::PackCdnFake() : fake_(std::vector<std::string>{kCdn}) {}

std::string PackCdnFake::address_of(const std::string& path) { return std::string("https://") + kCdn + cdn_path(path); }

json::Json PackCdnFake::serve(const std::string& path, const std::string& body) {
  FakeReply reply = FakeReply::text(body);
  reply.content_type = "application/java-archive";
  serve_reply(path, std::move(reply));
  json::Json entry = modrinth_pack_file(path, body);
  // Points the entry at the route registered above, so a client following the index reaches this
  // fake.
  entry["downloads"] = json::Json::array({address_of(path)});
  return entry;
}

void PackCdnFake::serve_reply(const std::string& path, FakeReply reply) { fake_.on("GET", kCdn, cdn_path(path), std::move(reply)); }

std::size_t PackCdnFake::count(const std::string& path) const { return fake_.count("GET", kCdn, cdn_path(path)); }

}  // namespace velmora::test
