/*
 * Calls the import and export command handlers directly, with JSON arguments as input, and
 * compares the text they answer. The fixture supplies a temporary home directory and a set of
 * managed states, into which a test puts the Store or CoreEnvironment its command needs. Besides
 * the successful records, the tests fix the wording of argument errors and show that these are
 * told apart from errors of the command itself.
 */
#include "imports/commands.h"

#include <gtest/gtest.h>

#include "core/core_environment.h"
#include "core/settings.h"
#include "core/store.h"
#include "imports/import_fixtures.h"
#include "support/fake_shell.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using test::TempDir;
using test::write_file;


class ImportCommands : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after dir because it takes its path. Discovery then finds the .minecraft folder that
  // a test has written there.
  test::HomeEnv env{dir.path()};
  ManagedStates states;

  // Success and failure both come back as a plain string: compact JSON for an answer, the bare
  // message for an error. The name must belong to the handler passed as body, since argument
  // errors quote it.
  std::string run(CommandAnswer (*body)(Invocation&), const std::string& name, json::Json args) {
    Invocation inv(name, args, "main", states);
    auto answer = body(inv);
    return answer ? json::to_compact(*answer) : answer.error().message;
  }
};

TEST_F(ImportCommands, InspectAndDiscoverAnswerTheirRecords) {
  // These two files are the "files":2 in the answer. Nothing in the folder tells its version,
  // which gives null and the second note, yet canImport stays true.
  write_file(dir / ".minecraft/options.txt", "fov:1");
  write_file(dir / ".minecraft/mods/a.jar", "a");
  const std::string game = (dir / ".minecraft").string();
  EXPECT_EQ(run(&inspect_import_command, "inspect_import", {{"path", game}, {"supportPath", nullptr}}),
            R"({"name":".minecraft","version":null,"runtime":null,"files":2,"source":"Local instance",)"
            R"("notes":["Client-specific mods are excluded. Minecraft settings and keybinds come from options.txt.",)"
            R"("Select the source Minecraft version before importing."],"canImport":true,"needsCurseFiles":false})");
  // A relative path is a well-formed argument that the command refuses itself; the missing key in
  // the next call fails earlier, while the arguments are decoded.
  EXPECT_EQ(run(&inspect_import_command, "inspect_import", {{"path", "relative"}}), "Choose an absolute instance folder or archive path.");
  EXPECT_EQ(run(&inspect_import_command, "inspect_import", json::Json::object()),
            "invalid args `path` for command `inspect_import`: command inspect_import missing required key path");
  // The client is asked for in lower case and answered with its display name. The folder goes into
  // the expected text unchanged, so it must contain nothing that JSON would escape.
  EXPECT_EQ(run(&discover_imports_command, "discover_imports", {{"client", "minecraft"}}),
            R"([{"path":")" + game + R"(","name":".minecraft","version":null,"runtime":null,"client":"Minecraft"}])");
  // An explicit null counts as an absent path.
  EXPECT_EQ(run(&discover_imports_command, "discover_imports", {{"client", "minecraft"}, {"path", nullptr}}),
            run(&discover_imports_command, "discover_imports", {{"client", "minecraft"}}));
  EXPECT_EQ(run(&discover_imports_command, "discover_imports", {{"client", "MINECRAFT"}}), "Unknown import source.");
}

TEST_F(ImportCommands, ImportInstanceDecodesItsArguments) {
  write_file(dir / "data/launcher-settings.json", "{}");
  states.put(std::make_shared<Store>(dir / "data/launcher-settings.json", default_settings()));
  // The "native" runtime is chosen to be refused. That message can only come from the import
  // itself, so receiving it proves that all arguments were decoded, and the archive does not have
  // to exist.
  const json::Json profile{{"id", "new"}, {"name", "New"}, {"version", "1.20.1"}, {"memory", 4}, {"runtime", "native"}};
  // The options are given in their array form, five switches matched by position.
  json::Json args{{"path", (dir / "pack.mrpack").string()}, {"profile", profile}, {"options", {true, true, true, true, true}}};
  EXPECT_EQ(run(&import_instance_command, "import_instance", args), "Imports require a new Fabric, Forge, NeoForge or Vanilla instance.");
  // Null for the optional arguments must lead to the same message as leaving them out.
  args["conversion"] = nullptr;
  args["supportPath"] = nullptr;
  EXPECT_EQ(run(&import_instance_command, "import_instance", args), "Imports require a new Fabric, Forge, NeoForge or Vanilla instance.");
  args["conversion"] = "exclude";
  EXPECT_EQ(run(&import_instance_command, "import_instance", args),
            "invalid args `conversion` for command `import_instance`: invalid type: string \"exclude\", expected a sequence");
  // The bad conversion is removed first, so that the missing profile is the only fault left.
  args.erase("conversion");
  args.erase("profile");
  EXPECT_EQ(run(&import_instance_command, "import_instance", args),
            "invalid args `profile` for command `import_instance`: command import_instance missing required key profile");
}

TEST_F(ImportCommands, ChooserWithoutAWindow) {
  const std::string unavailable = "The file picker could not be opened. Try again or drop the archive onto the instances panel.";
  // Hides the fixture's member of the same name for the rest of this test; the home directory set
  // up by that member stays in force.
  auto env = std::make_shared<CoreEnvironment>();
  states.put(env);
  EXPECT_EQ(run(&choose_import_command, "choose_import", {{"folder", false}}), unavailable);
  test::FakeShell shell;
  // With or without a shell, a chooser that cannot open a window answers the same message.
  env->shell = &shell;
  EXPECT_EQ(run(&choose_import_command, "choose_import", {{"folder", true}}), unavailable);
  // The wrong type is reported although no picker is available, so the arguments are decoded
  // before the picker is tried.
  EXPECT_EQ(run(&choose_import_command, "choose_import", {{"folder", "yes"}}),
            "invalid args `folder` for command `choose_import`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(ImportCommands, ExportAnswersItsRecordOrTheArgumentError) {
  Settings settings = default_settings();
  // The id set below has to match both the folder under data/instances and the instanceId
  // argument.
  Profile plain = test::profile_of("1.20.1", "vanilla");
  plain.id = "plain";
  settings.profiles = {plain};
  states.put(std::make_shared<Store>(dir / "data/launcher-settings.json", std::move(settings)));
  write_file(dir / "data/launcher-settings.json", "{}");
  write_file(dir / "data/instances/plain/config/a.toml", "a = 1");
  // An options object must name its switches; one that is missing is an error and does not count
  // as false.
  EXPECT_EQ(run(&export_instance_command, "export_instance", {{"instanceId", "plain"}, {"options", {{"mods", true}}}}),
            "invalid args `options` for command `export_instance`: missing field `configs`");
  // Only configs are switched on, so the single file config/a.toml becomes the one override and
  // there is nothing to download.
  const json::Json options{{"mods", false}, {"configs", true}, {"settings", false}, {"keybinds", false}, {"packs", false}};
  const auto answer = test::parse(run(&export_instance_command, "export_instance", {{"instanceId", "plain"}, {"options", options}}));
  ASSERT_TRUE(answer.is_object()) << answer;
  EXPECT_EQ(answer["downloads"], 0);
  EXPECT_EQ(answer["overrides"], 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(answer["path"].get<std::string>()));
  // The export is placed in a folder next to the settings file the Store was built with.
  EXPECT_EQ(std::filesystem::path(answer["path"].get<std::string>()).parent_path(), dir / "data/exports");
}

}  // namespace
}  // namespace velmora
