#pragma once
// A loopback fake of the launcher's update service: channel manifests under
// https://api.velmora.eu/launcher/updates/<channel>.json and their files on a file host (and on
// another one), each reply open to faults (lying lengths, short bodies, redirects, stalls). The
// running launcher's version is published on "stable" from the start, so a check finds it current.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/https_fake.h"

namespace velmora::test {

inline constexpr const char* kUpdateFileHost = "files.velmora-updates.test";
inline constexpr const char* kUpdateOtherHost = "mirror.velmora-updates.test";

struct UpdateFakeFile {
  std::string path;
  std::string bytes;
  std::string role = "";                   // "" or "launcher"
  std::string host = kUpdateFileHost;      // where the manifest says it lies
  std::function<FakeReply(FakeReply)> fault = {};  // changes the good reply; empty = none
};

struct UpdateRelease {
  std::string version = "1.0.2";
  std::uint64_t build = 0;
  std::string channel = "stable";
  std::string platform = "linux-x86_64";
  std::vector<UpdateFakeFile> files;
};

// The two files every update needs, with small bodies of their own.
std::vector<UpdateFakeFile> launcher_update_files(const std::string& version);

// The manifest text of a release (files at https://<host>/files/<version>/<path>).
std::string update_manifest_json(const UpdateRelease& release);

// The update routes on fakes that already serve those hosts: the manifests on the one for
// api.velmora.eu, the files on the one for the file hosts.
class UpdateRoutes {
 public:
  UpdateRoutes(HttpsFake& service, HttpsFake& files) : service_(service), files_(files) {}
  // Serves the release's manifest on its channel and every file it names.
  void publish(const UpdateRelease& release);
  // Serves this reply as the channel's manifest.
  void publish_manifest(const std::string& channel, FakeReply reply);

 private:
  HttpsFake& service_;
  HttpsFake& files_;
};

// The running launcher's release, as published from the start.
UpdateRelease running_release();

class UpdateFake {
 public:
  UpdateFake();
  HttpsFake& https() { return fake_; }
  void publish(const UpdateRelease& release) { routes_.publish(release); }
  void publish_manifest(const std::string& channel, FakeReply reply) { routes_.publish_manifest(channel, reply); }
  std::size_t file_requests() const;

 private:
  HttpsFake fake_;
  UpdateRoutes routes_;
};

}  // namespace velmora::test
