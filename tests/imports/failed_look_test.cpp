// Looks at one file or folder made to fail for real (strace fails every stat, lstat and open that
// names that exact path) around a real export, import and start of the launcher, each run in a
// process of its own; then the same work once more without the failure. A look that fails is never
// taken for "not there": nothing of the user's is deleted on it, and no pack leaves out what
// could not be looked at.

#include <gtest/gtest.h>

#include <map>

#include "core/settings_file.h"
#include "core/settings_save.h"
#include "imports/import_fixtures.h"
#include "imports/unfinished_imports.h"
#include "platform/process.h"
#include "support/modrinth_pack.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::tree_of;
using test::write_file;

bool strace_works() { return ::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// strace in front of a program: every look at `path` fails with `error` (EIO, EACCES...).
std::vector<std::string> failing_looks_at(const fs::path& path, const std::string& error) {
  const std::string calls = "%stat,%lstat,statx,newfstatat,openat";
  return {"strace", "-f", "-qq", "-o", "/dev/null", "-P", path.string(), "-e", "trace=" + calls,
          "-e", "inject=" + calls + ":error=" + error};
}

// The system's text for the errno names strace is given.
std::string reason_of(const std::string& error) {
  static const std::map<std::string, std::string> reasons = {{"EIO", "Input/output error"},
                                                             {"EACCES", "Permission denied"},
                                                             {"EMFILE", "Too many open files"},
                                                             {"ENOMEM", "Cannot allocate memory"}};
  return reasons.at(error);
}

class FailedLook : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path data = dir / "data";
  fs::path instances = data / "instances";
  fs::path settings_file = data / "launcher-settings.json";

  void SetUp() override {
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here";
    fs::create_directories(data);
  }

  // Runs `argv` behind `wrapper`, with `env` added; its output is in child.log.
  platform::ExitStatus run(const std::vector<std::string>& wrapper, const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env = {}) {
    platform::ProcessOptions options;
    options.argv = wrapper;
    options.argv.insert(options.argv.end(), argv.begin(), argv.end());
    options.output_file = dir / "child.log";
    fs::remove(options.output_file);
    options.extra_env = {{"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
    options.extra_env.insert(options.extra_env.end(), env.begin(), env.end());
    auto child = platform::start_process(options);
    EXPECT_TRUE(child.ok()) << (child ? "" : child.error().message);
    if (!child) return {};
    auto status = child->wait();
    return status ? *status : platform::ExitStatus{};
  }
  std::string output() { return read_file(dir / "child.log"); }

  // A normal start without a display: it settles the data folder, then ends for want of a display.
  platform::ExitStatus start_launcher(const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> argv = wrapper;
    for (const std::string& arg : {std::string("env"), std::string("-u"), std::string("DISPLAY"), std::string("-u"),
                                   std::string("WAYLAND_DISPLAY"), "HOME=" + (dir / "home").string(),
                                   "XDG_CONFIG_HOME=" + (dir / "home/config").string(),
                                   "XDG_DATA_HOME=" + (dir / "home/data").string(), std::string(VELMORA_LAUNCHER_EXE),
                                   std::string("--data-dir"), data.string()})
      argv.push_back(arg);
    return run({}, argv);
  }

  // A Fabric pack with a mod, configs in a subfolder and options.txt, and the runtimes it needs.
  fs::path runtimes = dir / "runtimes";
  fs::path pack = dir / "pack.mrpack";
  void prepare_import() {
    write_file(runtimes / "catalog.json",
               json::Json{{"versions", json::Json::array({{{"version", "1.20.1"}, {"directory", "native-1.20.1"}}})}}.dump());
    write_file(runtimes / "loader-catalog.json", json::Json{{"1.20.1", {{"fabric-standalone", "stable"}}}}.dump());
    write_file(runtimes / "loader-instance-guard.jar", "guard");
    write_file(pack, test::modrinth_pack(json::Json::array(), {{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.10"}},
                                         {{"overrides/config/a.cfg", "a"},
                                          {"overrides/config/sub/b.cfg", "b"},
                                          {"overrides/mods/fits.jar", test::fabric_jar(R"({"id":"fits","depends":{"minecraft":"1.20.x"}})")},
                                          {"overrides/options.txt", "fov:70"}}));
  }
  platform::ExitStatus import(const std::vector<std::string>& wrapper = {},
                              const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return run(wrapper, {VELMORA_TEST_HELPER_DIR "/import_child", settings_file.string(), runtimes.string(), pack.string(), "imported"},
               env);
  }

  void write_settings(const std::vector<Profile>& profiles) {
    Settings settings = default_settings();
    settings.profiles.insert(settings.profiles.end(), profiles.begin(), profiles.end());
    ASSERT_TRUE(write_settings_file(settings_file, settings, false));
  }
};

// ---- The start's clean-up -------------------------------------------------------------------

class FailedLookAtStart : public FailedLook {
 protected:
  void SetUp() override {
    FailedLook::SetUp();
    if (IsSkipped()) return;
    Profile listed = test::profile_of("1.20.1", "vanilla");
    listed.id = "listed";
    write_settings({listed});
    // A killed import's staging folder, with its mark and what it had copied.
    marked(instances / ".import-5", {{"config/a.cfg", "a"}, {"mods/m.jar", "m"}});
    // An import's folder moved in but never recorded, and one recorded whose mark stayed: the
    // user may have played in both since.
    marked(instances / "orphan", {{"config/x.cfg", "x"}, {"saves/world/level.dat", "orphan world"}});
    marked(instances / "listed", {{"saves/world/level.dat", "listed world"}});
    // Moved in, never recorded, and holding just what the import staged: it goes, unless a look
    // at it fails.
    write_file(instances / "moved" / "config" / "x.cfg", "x");
    write_file(instances / "moved" / "options.txt", "fov:70");
    ASSERT_TRUE(test::mark_as_staged(instances / "moved"));
    moved = tree_of(instances / "moved");
    // No import's: a staging-like folder without a mark.
    write_file(instances / ".import-1" / "mine.txt", "mine");
  }

  std::map<std::string, std::string> moved;

  void marked(const fs::path& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) write_file(folder / name, bytes);
    write_file(folder / kImportMarkName, "");
  }

  // What belongs to the user is there whatever happened: the worlds, the unmarked folder.
  void expect_user_files(const std::string& moment) {
    EXPECT_EQ(read_file(instances / "orphan" / "config" / "x.cfg"), "x") << moment;
    EXPECT_EQ(read_file(instances / "orphan" / "saves/world/level.dat"), "orphan world") << moment;
    EXPECT_EQ(read_file(instances / "listed" / "saves/world/level.dat"), "listed world") << moment;
    EXPECT_EQ(read_file(instances / ".import-1" / "mine.txt"), "mine") << moment;
  }
};

// A start while one path of the instances folder cannot be looked at leaves that folder as it was
// (a staging folder is gone whole or keeps its mark, never left without it), then a clean start
// settles it: the staging folder goes, and so does the folder moved in that holds just what the
// import staged; the instance folders the user played in stay whole without their marks.
TEST_F(FailedLookAtStart, AFailedLookLeavesTheFolderForTheNextStartAndNoInstanceFolderIsEverDeleted) {
  const std::string settings_before = read_file(settings_file);
  const struct {
    std::string path;
    std::vector<std::string> errors;
    bool said;  // the start says what it left for the next one
  } cases[] = {
      {".import-5", {"EIO", "EACCES", "ENOMEM"}, true},
      {".import-5/" + std::string(kImportMarkName), {"EIO", "EACCES", "EMFILE"}, true},
      {".import-5/config", {"EIO", "EACCES"}, false},  // removed through the open folder, which strace lets through
      {"orphan", {"EIO"}, false},
      {"orphan/" + std::string(kImportMarkName), {"EIO", "EACCES"}, true},
      {"listed/" + std::string(kImportMarkName), {"EIO"}, true},
      {"moved", {"EIO", "EACCES"}, true},
      {"moved/" + std::string(kImportMarkName), {"EIO", "EMFILE"}, true},
      {"moved/config", {"EIO", "ENOMEM"}, true},  // listed through the open folder
      {"", {"EIO"}, true},  // the instances folder itself
  };
  for (const auto& c : cases) {
    for (const auto& error : c.errors) {
      const std::string moment = (c.path.empty() ? "instances" : c.path) + " " + error;
      SetUp();
      const fs::path failing = c.path.empty() ? instances : instances / c.path;
      EXPECT_EQ(start_launcher(failing_looks_at(failing, error)), (platform::ExitStatus{false, 101})) << moment << ": " << output();
      if (c.said) {
        EXPECT_NE(output().find("An interrupted import was not settled: "), std::string::npos) << moment << ": " << output();
        EXPECT_NE(output().find(failing.string() + ": " + reason_of(error) + "."), std::string::npos) << moment << ": " << output();
      }
      expect_user_files(moment);
      if (fs::exists(instances / ".import-5")) {
        EXPECT_TRUE(fs::exists(instances / ".import-5" / kImportMarkName)) << moment << ": the leftover lost its mark";
      }
      if (c.path.empty() || c.path.starts_with("moved")) {
        EXPECT_EQ(tree_of(instances / "moved"), moved) << moment << ": decided on a failed look";
      } else {
        EXPECT_FALSE(fs::exists(instances / "moved")) << moment;
      }
      EXPECT_EQ(read_file(settings_file), settings_before) << moment;

      EXPECT_EQ(start_launcher(), (platform::ExitStatus{false, 101})) << moment << ": " << output();
      expect_user_files(moment);
      EXPECT_FALSE(fs::exists(instances / ".import-5")) << moment << ": the leftover was passed by for good";
      EXPECT_FALSE(fs::exists(instances / "moved")) << moment << ": the leftover was passed by for good";
      EXPECT_FALSE(fs::exists(instances / "orphan" / kImportMarkName)) << moment;
      EXPECT_FALSE(fs::exists(instances / "listed" / kImportMarkName)) << moment;
      fs::remove_all(instances);
    }
  }
}

// ---- An import whose mark cannot be removed --------------------------------------------------

// The import's last step, the removal of its mark, fails: the import says so, the instance is
// listed, and even with the settings file gone (the user followed some advice), the next start
// keeps the whole instance, which holds a world since, and only takes the mark away.
TEST_F(FailedLook, AMarkThatCouldNotBeRemovedIsReportedAndTheInstanceSurvivesAnyLaterStart) {
  prepare_import();
  write_settings({});
  const fs::path mark = instances / "imported" / kImportMarkName;
  for (const std::string error : {"EIO", "EACCES"}) {
    const auto status = import({"strace", "-f", "-qq", "-o", "/dev/null", "-P", mark.string(), "-e",
                                "trace=unlink,unlinkat", "-e", "inject=unlink,unlinkat:error=" + error});
    EXPECT_EQ(status, (platform::ExitStatus{false, 1})) << error << ": " << output();
    EXPECT_EQ(output(), "The instance was imported, but the import mark " + mark.string() + " could not be removed: " +
                            reason_of(error) + "; the next start removes it.\n");
    auto settings = load_settings_file(settings_file);
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_TRUE(find_profile(settings->profiles, "imported")) << error;
    EXPECT_TRUE(fs::exists(mark)) << error;

    write_file(instances / "imported" / "saves/world/level.dat", "played since");
    auto played = tree_of(instances / "imported");
    played.erase(std::string(kImportMarkName));
    fs::remove(settings_file);
    EXPECT_EQ(start_launcher(), (platform::ExitStatus{false, 101})) << error << ": " << output();
    EXPECT_EQ(tree_of(instances / "imported"), played) << error;
    EXPECT_EQ(read_file(instances / "imported" / "saves/world/level.dat"), "played since") << error;
    EXPECT_FALSE(fs::exists(mark)) << error;
    fs::remove_all(instances);
    write_settings({});
  }
}

// The record of what the import staged cannot be written into its mark: the import fails before
// it moves the folder in, nothing of it is left, and the same import then goes through.
TEST_F(FailedLook, AMarkWhoseRecordCannotBeWrittenFailsTheImportBeforeTheMove) {
  prepare_import();
  write_settings({});
  const std::string settings_before = read_file(settings_file);
  // The mark's emptying is the import's only ftruncate; its flush the third fsync, after the
  // content index's file and folder.
  for (const std::string call : {"ftruncate:when=1", "fsync:when=3"}) {
    const std::string name = call.substr(0, call.find(':'));
    const auto status = import({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                                "inject=" + name + ":error=EIO:" + call.substr(call.find(':') + 1)});
    EXPECT_EQ(status, (platform::ExitStatus{false, 1})) << call << ": " << output();
    EXPECT_TRUE(output().starts_with("Import failed: Unable to write " + (instances / ".import-").string())) << call << ": " << output();
    EXPECT_NE(output().find("/" + std::string(kImportMarkName) + ": Input/output error."), std::string::npos) << call << ": " << output();
    EXPECT_TRUE(fs::is_empty(instances)) << call;
    EXPECT_EQ(read_file(settings_file), settings_before) << call;

    ASSERT_EQ(import(), (platform::ExitStatus{false, 0})) << call << ": " << output();
    EXPECT_EQ(read_file(instances / "imported" / "config/sub/b.cfg"), "b") << call;
    fs::remove_all(instances / "imported");
    write_file(settings_file, settings_before);
  }
}

// ---- An import whose staging folder cannot be looked into ------------------------------------

// The staging folder is named after the moment it is made, so its looks are failed by a preloaded
// library that matches the name. Whatever look in it fails, the import fails and what it made is
// gone or still marked, never an unmarked leftover; a clean start then leaves nothing of it and
// the same import goes through.
TEST_F(FailedLook, AnImportThatCannotLookIntoItsStagingFolderLeavesNothingAfterTheNextStart) {
  prepare_import();
  write_settings({});
  write_file(instances / "mine" / "saves/world/level.dat", "mine");  // no import's
  const std::string settings_before = read_file(settings_file);
  const struct {
    std::string end;  // the path below the staging folder; empty for the folder itself
    std::vector<std::pair<std::string, int>> errors;
  } cases[] = {
      {"", {{"EIO", EIO}, {"EACCES", EACCES}}},
      {"/mods", {{"EIO", EIO}, {"EMFILE", EMFILE}}},
      {"/config", {{"EIO", EIO}, {"ENOMEM", ENOMEM}}},
      {"/config/sub", {{"EIO", EIO}}},
      {"/options.txt", {{"EIO", EIO}}},
  };
  for (const auto& c : cases) {
    for (const auto& [name, number] : c.errors) {
      const std::string moment = ".import-*" + c.end + " " + name;
      const auto status = import({}, {{"LD_PRELOAD", VELMORA_TEST_HELPER_DIR "/libfail_looks.so"},
                                      {"VELMORA_FAIL_LOOKS_IN", (instances / ".import-").string()},
                                      {"VELMORA_FAIL_LOOKS_END", c.end},
                                      {"VELMORA_FAIL_LOOKS_ERRNO", std::to_string(number)}});
      EXPECT_EQ(status, (platform::ExitStatus{false, 1})) << moment << ": " << output();
      // (A failed look at the folder itself is first met by the content index's writer, whose text is its own.)
      if (!c.end.empty()) {
        EXPECT_NE(output().find(reason_of(name)), std::string::npos) << moment << ": " << output();
      }
      EXPECT_FALSE(fs::exists(instances / "imported")) << moment;
      EXPECT_EQ(read_file(settings_file), settings_before) << moment;
      for (const auto& item : fs::directory_iterator(instances)) {
        if (item.path().filename() == "mine") continue;
        EXPECT_TRUE(fs::exists(item.path() / kImportMarkName)) << moment << ": " << item.path() << " lost its mark";
      }

      EXPECT_EQ(start_launcher(), (platform::ExitStatus{false, 101})) << moment << ": " << output();
      std::vector<std::string> left;
      for (const auto& item : fs::directory_iterator(instances)) left.push_back(item.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{"mine"}) << moment;
      EXPECT_EQ(read_file(instances / "mine" / "saves/world/level.dat"), "mine") << moment;

      ASSERT_EQ(import(), (platform::ExitStatus{false, 0})) << moment << ": " << output();
      EXPECT_EQ(read_file(instances / "imported" / "config/sub/b.cfg"), "b") << moment;
      EXPECT_FALSE(fs::exists(instances / "imported" / kImportMarkName)) << moment;
      fs::remove_all(instances / "imported");
      write_file(settings_file, settings_before);
    }
  }
}

// ---- Export ---------------------------------------------------------------------------------

class FailedLookAtExport : public FailedLook {
 protected:
  fs::path instance = instances / "forged";
  fs::path exports = data / "exports";

  void SetUp() override {
    FailedLook::SetUp();
    if (IsSkipped()) return;
    Profile forged = test::profile_of("1.20.1", "forge");
    forged.id = "forged";
    write_settings({forged});
    // Nothing below mods/, resourcepacks/ or shaderpacks/ is chosen, so no hash is looked up.
    write_file(instance / "config/a.toml", "a = 1");
    write_file(instance / "config/sub/b.toml", "b = 2");
    write_file(instance / "mods/notes.txt", "not a mod");
    fs::create_directories(instance / "resourcepacks");
    write_file(instance / "options.txt", "fov:70\nkey_key.jump:key.keyboard.space\n");
    write_file(instance / "loader-version.json", "\"1.20.1-47.2.0\"");
    // An older record of the pack it came from: never the answer while loader-version.json has one.
    write_file(instance / "velmora-pack-dependencies.json", R"({"forge":"47.1.0","minecraft":"1.20.1"})");
    write_file(exports / "notes.txt", "mine");
    for (const char* lock : {".velmora-content.lock", ".velmora-instance.lock"}) write_file(instance / lock, "");
  }

  platform::ExitStatus export_instance(const std::vector<std::string>& wrapper = {}) {
    return run(wrapper, {VELMORA_TEST_HELPER_DIR "/export_child", settings_file.string(), "forged"});
  }

  std::vector<std::string> export_names() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(exports)) names.push_back(item.path().filename().string());
    return names;
  }
};

// Whatever file or folder of the instance cannot be looked at or read, the export fails naming it
// with the system's reason, writes no pack and leaves no part of one; the same export without the
// failure carries every chosen file and the loader the instance runs.
TEST_F(FailedLookAtExport, AnythingThatCannotBeLookedAtOrReadFailsTheExportByName) {
  const auto before = tree_of(instance);
  const struct {
    std::string path;
    std::vector<std::string> errors;
  } cases[] = {
      {"mods", {"EIO", "EACCES", "ENOMEM"}},
      {"config", {"EIO", "EMFILE"}},
      {"config/sub", {"EIO"}},
      {"config/a.toml", {"EIO", "EMFILE"}},
      {"resourcepacks", {"EIO"}},
      {"options.txt", {"EIO", "EACCES"}},
      {"loader-version.json", {"EIO", "EACCES", "EMFILE"}},
      {"velmora-pack-dependencies.json", {"EIO"}},
      {"..", {"EIO"}},  // the instances folder: never taken for one without the instance
  };
  for (const auto& c : cases) {
    for (const auto& error : c.errors) {
      const std::string moment = c.path + " " + error;
      const fs::path failing = c.path == ".." ? instances : instance / c.path;
      EXPECT_EQ(export_instance(failing_looks_at(failing, error)), (platform::ExitStatus{false, 1})) << moment << ": " << output();
      const std::string said = output();
      EXPECT_NE(said.find(failing.string() + ": " + reason_of(error) + "."), std::string::npos) << moment << ": " << said;
      EXPECT_EQ(export_names(), std::vector<std::string>{"notes.txt"}) << moment;
      EXPECT_EQ(tree_of(instance), before) << moment;
    }
  }

  ASSERT_EQ(export_instance(), (platform::ExitStatus{false, 0})) << output();
  std::string archive = output();
  archive.pop_back();  // the line break
  for (const char* name : {"overrides/config/a.toml", "overrides/config/sub/b.toml", "overrides/options.txt"})
    EXPECT_NE(test::zip_entry_text(archive, name), "") << name;
  auto index = json::parse_value(test::zip_entry_text(archive, "modrinth.index.json"));
  ASSERT_TRUE(index) << index.error().message;
  EXPECT_EQ((*index)["dependencies"], (json::Json{{"forge", "47.2.0"}, {"minecraft", "1.20.1"}}));
  EXPECT_EQ(tree_of(instance), before);
}

}  // namespace
}  // namespace velmora
