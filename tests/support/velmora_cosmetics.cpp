/*
 * Serves a cosmetic catalogue and the package files it points to, and builds a sample set of
 * packages. Publishing stores the package's record and adds a route for its file, while the
 * catalogue route builds its answer from the stored records at each request. A mutex guards the
 * records and the replacement document, which the request handler shares with the test's own
 * calls.
 */
#include "support/velmora_cosmetics.h"

#include "net/url_parts.h"
#include "support/png_maker.h"
#include "util/json_write.h"

namespace velmora::test {

CosmeticCatalogFake::CosmeticCatalogFake(HttpsFake& service) : service_(service) {
  // The handler keeps a pointer to this object, so the object has to live as long as the service
  // can receive catalogue requests.
  service_.on("GET", "api.velmora.eu", kCatalogPath, [this](const FakeRequest&) {
    std::lock_guard lock(mutex_);
    // Once set, the replacement wins over the records, including those published later.
    if (replaced_) return FakeReply::json(json::to_compact(*replaced_));
    json::OrderedJson catalog = {{"assets", records_}};
    return FakeReply::json(json::to_compact(catalog));
  });
}

void CosmeticCatalogFake::publish(const BuiltPackage& package) {
  {
    // The inner scope releases the mutex before service_.on(), because the service also runs the
    // catalogue handler, which takes this mutex.
    std::lock_guard lock(mutex_);
    // Erasing first keeps ids unique; a republished package moves to the end of the catalogue.
    std::erase_if(records_, [&](const json::OrderedJson& r) { return r["id"] == package.record["id"]; });
    records_.push_back(package.record);
  }
  auto url = net::parse_url_parts(package.record["url"].get<std::string>());
  FakeReply reply;
  // The reply holds a shared pointer, so copying it does not copy the package bytes.
  reply.shared_body = std::make_shared<const std::string>(package.file);
  reply.content_type = "application/octet-stream";
  service_.on("GET", "api.velmora.eu", url->path, reply);
}

void CosmeticCatalogFake::set_catalog(json::OrderedJson catalog) {
  std::lock_guard lock(mutex_);
  replaced_ = std::move(catalog);
}

std::size_t CosmeticCatalogFake::catalog_requests() const { return service_.count("GET", "api.velmora.eu", kCatalogPath); }

std::vector<BuiltPackage> sample_cosmetic_packages() {
  auto picture = [](std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
    return make_png({.width = width, .height = height, .seed = seed});
  };
  std::vector<BuiltPackage> out;
  auto add = [&](const char* id, const char* type, std::vector<PackageEntry> entries, json::OrderedJson renderer) {
    PackageSpec spec;
    spec.id = id;
    spec.type = type;
    spec.entries = std::move(entries);
    spec.renderer = std::move(renderer);
    out.push_back(build_package(spec));
  };
  std::vector<PackageEntry> frames;
  for (int i = 0; i < 8; ++i) {
    char name[32];
    // Zero padding gives frames/000.png to frames/007.png, so name order equals frame order.
    std::snprintf(name, sizeof name, "frames/%03d.png", i);
    // Seeds run from 20 to 27 here and from 30 to 37 below, so no two sample pictures share one.
    frames.push_back({name, picture(64, 32, static_cast<std::uint8_t>(20 + i))});
  }
  add("cape:aurora", "cape", frames, {{"fps", 8}, {"frames", 8}});
  add("cape:ember", "cape", {{"texture.png", picture(64, 32, 30)}}, {{"fps", 10}, {"frames", 1}});
  add("wing:feather", "wing", {{"thumbnail.png", picture(32, 32, 31)}, {"texture.png", picture(64, 32, 32)}},
      {{"model", "wings"}});
  add("icon:star", "icon", {{"thumbnail.png", picture(16, 16, 33)}}, {{"model", "icon"}});
  add("shield:oak", "shield", {{"texture.png", picture(64, 64, 34)}}, {{"model", "shield"}});
  add("emote:wave", "emote",
      {{"thumbnail.png", picture(32, 32, 35)},
       {"animation.json", R"({"length":20,"loop":true,"bones":{"rightArm":[[0,0,0,0],[10,0,0,-120],[20,0,0,0]]}})"}},
      {{"model", "emote"}});
  add("aura:glow", "aura", {{"texture.png", picture(32, 32, 36)}}, {{"model", "aura"}, {"chroma", true}});
  add("bundle:starter", "bundle", {{"thumbnail.png", picture(32, 32, 37)}}, nullptr);
  return out;
}

}  // namespace velmora::test
