#pragma once
// A separate launcher process (tests/content/helpers/content_change_child) that changes or lists
// the content of the Fabric instance "fab" against the fixture's fakes, run directly or under a
// wrapper such as strace, and the strace wrapper that makes every look at one path fail.

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "content_fixture.h"
#include "platform/process.h"
#include "support/velmora_packages.h"
#include "support/test_ca.h"

namespace velmora::test {

class ContentChildFixture : public ContentFixture {
 protected:
  ContentChildFixture() : meta({"meta.fabricmc.net"}) {}

  // `what`: a version id or "-", "enable", "disable", "remove", "list" or "datapack:<world>".
  platform::ExitStatus install_in_child(const std::vector<std::string>& wrapper, const std::string& project,
                                        const std::string& what, std::optional<std::uint32_t> kill_after_us = {}) {
    std::vector<std::string> argv = wrapper;
    const auto api = std::to_string(modrinth.https().port());
    for (std::string arg : {std::string(VELMORA_TEST_HELPER_DIR "/content_change_child"), (dir / "launcher-settings.json").string(),
                            TestCa::shared().pem_path().string(), std::string("fab"), project, what,
                            "api.modrinth.com:443:127.0.0.1:" + api, "cdn.modrinth.com:443:127.0.0.1:" + api,
                            "meta.fabricmc.net:443:127.0.0.1:" + std::to_string(meta.port())})
      argv.push_back(arg);
    platform::ProcessOptions options;
    options.argv = argv;
    std::filesystem::remove(dir / "child.log");
    options.output_file = dir / "child.log";
    // The leak checker cannot run under strace; a sanitized child that exits normally is checked by
    // the other tests.
    options.extra_env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    auto child = platform::start_process(options);
    EXPECT_TRUE(child.ok()) << (child ? "" : child.error().message);
    if (!child) return {};
    if (kill_after_us) {
      std::this_thread::sleep_for(std::chrono::microseconds(*kill_after_us));
      (void)child->kill();
    }
    auto status = child->wait();
    return status ? *status : platform::ExitStatus{};
  }

  std::filesystem::path root() const { return instance("fab"); }
  std::filesystem::path datapacks() const { return root() / "saves" / "World" / "datapacks"; }

  // The instance folder as it was copied to `from`.
  void restore(const std::filesystem::path& from) {
    std::filesystem::remove_all(root());
    std::filesystem::copy(from, root(), std::filesystem::copy_options::recursive);
  }

  static std::string pack_zip(const std::string& tag) {
    return zip_archive({{"pack.mcmeta", R"({"pack":{"pack_format":15,"description":")" + tag + R"("}})"}, {"data/x.json", tag}});
  }

  // The mod Alpha (releases a1, alpha.jar, and a2, alpha-2.jar), the datapack Dungeons that
  // requires Engine, and the world "World".
  void publish_alpha_and_datapacks() {
    add_project("AAAA", "Alpha");
    publish("a1", "AAAA", "alpha.jar", jar("alpha"));
    publish("a2", "AAAA", "alpha-2.jar", jar("alpha2"));
    add_project("DDDD", "Dungeons", "datapack");
    add_project("EEEE", "Engine", "datapack");
    publish("d1", "DDDD", "dungeons.zip", pack_zip("d"), json::Json::array({requires_project("EEEE")}), {"datapack"});
    publish("e1", "EEEE", "engine.zip", pack_zip("e"), json::Json::array(), {"datapack"});
    write_file(root() / "saves" / "World" / "level.dat", "level");
  }

  // What the child printed: its answer or its error text.
  std::string child_said() const { return read_file(dir / "child.log"); }

  static bool strace_works() { return ::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

  HttpsFake meta;
};

// strace around a program so that every stat, lstat and open of `path` (and only of that path)
// fails with `error` ("EIO", "EACCES", "EMFILE" ...); `calls` narrows which calls fail.
inline std::vector<std::string> failing_looks(const std::filesystem::path& path, const std::string& error,
                                              const std::string& calls = "%stat,%lstat,statx,newfstatat,openat") {
  return {"strace", "-f", "-qq", "-o", "/dev/null", "-P", path.string(), "-e", "trace=" + calls,
          "-e", "inject=" + calls + ":error=" + error};
}

// The errno of one of the names failing_looks takes, for the reason its text must give.
inline int errno_named(const std::string& name) {
  return name == "EIO" ? EIO : name == "EACCES" ? EACCES : name == "EMFILE" ? EMFILE : name == "ENOMEM" ? ENOMEM : 0;
}

// strace around a program so that it is killed at the n-th call of `call` that one thread makes.
inline std::vector<std::string> killed_at(const std::string& call, int n) {
  return {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(n)};
}

}  // namespace velmora::test
