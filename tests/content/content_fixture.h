/*
 * Sets up the state a content command needs and calls the command's function in process. A test
 * publishes releases on the fake, calls run(), then compares the answer, the events and the
 * folder. Store, manager and environment reach the command through states. Nothing here creates an
 * instance folder, so a test that needs one before its first command must make it.
 */
#pragma once
// An instance store, a content manager and a recording shell against the loopback Modrinth fake,
// with helpers that publish projects and releases (real jars and digests) and read the instance.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/content_index.h"
#include "core/core_environment.h"
#include "core/dispatch.h"
#include "core/store.h"
#include "modrinth/content_manager.h"
#include "platform/clock.h"
#include "support/fake_shell.h"
#include "support/modrinth_fake.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"
#include "util/hashing.h"
#include "util/json_write.h"

namespace velmora::test {

inline Profile content_instance(std::string id, std::string version, std::string runtime) {
  Profile p;
  p.id = std::move(id);
  p.name = "Instance " + p.id;
  p.version = std::move(version);
  p.memory = 4;
  p.runtime = std::move(runtime);
  return p;
}

// The null version_id means that the dependency names just a project, and the installer has to
// choose the release.
inline json::Json requires_project(const std::string& project) {
  return json::Json{{"version_id", nullptr}, {"project_id", project}, {"file_name", nullptr}, {"dependency_type", "required"}};
}

// A jar whose fabric.mod.json names `mod_id`.
inline std::string jar(const std::string& mod_id) {
  // The content depends on mod_id alone, so tests call jar() again to get the expected bytes, size
  // or digest of a file.
  return zip_archive({{"fabric.mod.json", R"({"schemaVersion":1,"id":")" + mod_id + R"(","version":"1.0.0"})"}});
}

inline std::string sha512(std::string_view bytes) { return digest_hex(DigestKind::sha512, bytes); }

class ContentFixture : public ::testing::Test {
 protected:
  ContentFixture() : ContentFixture(std::nullopt) {}
  // With a Modrinth fake that keeps connections open for `keep_alive`, as the real service does.
  explicit ContentFixture(std::optional<std::chrono::seconds> keep_alive)
      : modrinth(keep_alive ? ModrinthFake(*keep_alive) : ModrinthFake()) {
    Settings settings = default_settings();
    settings.profiles = {content_instance("fab", "1.20.1", "fabric"), content_instance("fs", "1.20.1", "fabric-standalone"),
                         content_instance("van", "1.20.1", "vanilla"), content_instance("neo", "1.20.1", "neoforge")};
    settings.activeProfile = "fab";
    // With one download at a time the progress events keep a fixed order, which tests rely on when
    // they compare event_lines().
    settings.concurrentDownloads = 1;
    store = std::make_shared<Store>(dir / "launcher-settings.json", std::move(settings));
    manager = std::make_shared<ContentManager>(clock);
    auto env = std::make_shared<CoreEnvironment>();
    env->shell = &shell;
    states.put(store);
    states.put(manager);
    states.put(env);
  }

  CommandAnswer run(CommandAnswer (*body)(Invocation&), const std::string& name, json::Json args) {
    Invocation inv(name, args, "main", states);
    return body(inv);
  }
  static std::string text(const CommandAnswer& answer) {
    // A command that answers with a list gives a text starting with [, and some tests tell success
    // from an error by that first character.
    return answer.ok() ? json::to_compact(answer.value()) : answer.error().message;
  }

  std::filesystem::path instance(const std::string& id) const { return dir / "instances" / id; }

  void add_project(const std::string& id, const std::string& title, const std::string& type = "mod") {
    modrinth.add_project(modrinth_project(id, id + "-slug", title, type));
  }
  // Publishes one release with one primary file.
  void publish(const std::string& version, const std::string& project, const std::string& filename, const std::string& body,
               json::Json dependencies = json::Json::array(), std::vector<std::string> loaders = {"fabric"},
               std::vector<std::string> game_versions = {"1.20.1"}) {
    // The version number comes from the id, so a1 gets a1.0, and the date is the same for every
    // release; a test that needs another date calls the fake directly. The file is passed twice,
    // for the metadata and for the bytes to serve.
    modrinth.add_release(modrinth_version(version, project, version + ".0", "2024-01-01T00:00:00Z", game_versions, loaders,
                                          {{filename, body, true}}, std::move(dependencies)),
                         {{filename, body, true}});
  }

  // Every file below the folder with its content, and the folder names, for before/after checks.
  std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) const {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
      const auto rel = std::filesystem::relative(item.path(), folder).string();
      // Taking a lock can leave its file behind even when the command is refused, so lock files
      // don't count as a change.
      if (rel == ".velmora-content.lock" || rel == ".velmora-instance.lock") continue;
      // is_regular_file follows links, so the second condition is needed to record a link without
      // reading its target.
      files[rel] = item.is_regular_file() && !item.is_symlink() ? read_file(item.path()) : "<folder>";
    }
    return files;
  }

  std::vector<std::string> event_lines() const {
    std::vector<std::string> lines;
    for (const auto& e : shell.events())
      if (e.name == "content-progress") lines.push_back(json::to_compact(e.payload));
    return lines;
  }

  TempDir dir;
  platform::ManualClock clock;
  ModrinthFake modrinth;
  FakeShell shell;
  std::shared_ptr<Store> store;
  std::shared_ptr<ContentManager> manager;
  // Declared last and so destroyed first, while the shell that the environment points to still
  // exists.
  ManagedStates states;
};

}  // namespace velmora::test
