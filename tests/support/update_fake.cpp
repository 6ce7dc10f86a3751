/*
 * Turns a release description into a JSON manifest and a set of GET routes. Publishing registers
 * the manifest under its channel, then each file under the host, version and path that its
 * manifest url names, so a client can go from manifest to bytes. The self-contained fake starts
 * with the running release published and counts downloads from its server's request log.
 */
#include "support/update_fake.h"

#include "util/hashing.h"
#include "util/json_values.h"

namespace velmora::test {

std::vector<UpdateFakeFile> launcher_update_files(const std::string& version) {
  return {UpdateFakeFile{"velmora-launcher", "launcher " + version + "\n", "launcher"},
          UpdateFakeFile{"velmora-launcher-window.so", "window part " + version + "\n"}};
}

std::string update_manifest_json(const UpdateRelease& release) {
  json::OrderedJson files = json::OrderedJson::array();
  for (const auto& file : release.files) {
    json::OrderedJson entry = json::OrderedJson::object();
    entry["path"] = file.path;
    if (!file.role.empty()) entry["role"] = file.role;
    entry["url"] = "https://" + file.host + "/files/" + release.version + "/" + file.path;
    entry["size"] = file.bytes.size();
    // Size and hash describe the intact bytes, so a reply changed by a file's fault in publish()
    // can disagree with the manifest.
    entry["sha256"] = sha256_hex(file.bytes);
    files.push_back(std::move(entry));
  }
  json::OrderedJson manifest = json::OrderedJson::object();
  manifest["version"] = release.version;
  manifest["channel"] = release.channel;
  manifest["platform"] = release.platform;
  manifest["files"] = std::move(files);
  manifest["build"] = release.build;
  return manifest.dump();
}

UpdateRelease running_release() {
  UpdateRelease running;
  running.version = "1.0.1";
  running.build = 2026102605;
  running.files = launcher_update_files(running.version);
  return running;
}

void UpdateRoutes::publish(const UpdateRelease& release) {
  publish_manifest(release.channel, FakeReply::json(update_manifest_json(release)));
  for (const auto& file : release.files) {
    FakeReply reply = FakeReply::text(file.bytes);
    reply.content_type = "application/octet-stream";
    if (file.fault) reply = file.fault(reply);
    files_.on("GET", file.host, "/files/" + release.version + "/" + file.path, reply);
  }
}

void UpdateRoutes::publish_manifest(const std::string& channel, FakeReply reply) {
  service_.on("GET", "api.velmora.eu", "/launcher/updates/" + channel + ".json", std::move(reply));
}

// One server plays both roles here: the manifest host and both file hosts.
UpdateFake::UpdateFake() : fake_({"api.velmora.eu", kUpdateFileHost, kUpdateOtherHost}), routes_(fake_, fake_) {
  publish(running_release());
}

std::size_t UpdateFake::file_requests() const {
  std::size_t count = 0;
  for (const auto& request : fake_.requests()) {
    // Matches on the path alone, so downloads from either file host count and manifest requests do
    // not.
    if (request.path.starts_with("/files/")) ++count;
  }
  return count;
}

}  // namespace velmora::test
