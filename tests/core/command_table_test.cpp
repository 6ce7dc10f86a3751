/*
 * Pins down the command table: its size, name lengths, split between synchronous and asynchronous
 * commands, and the full contents of selected rows. Lookups by name must lead back to the very
 * rows that command_table() exposes, and anything but an exact name must find nothing. The totals
 * and the list of synchronous names are written out here, so adding, removing or moving a command
 * means changing them together with the table.
 */
#include "core/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmora {
namespace {

TEST(CommandTable, HoldsEightyEightUniqueNamesOfEightToTwentySixBytes) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 88u);
  // The set drops duplicates, so reaching 88 entries from 88 rows proves that the names are
  // unique.
  std::set<std::string_view> names;
  std::size_t sync = 0;
  for (const auto& spec : table) {
    names.insert(spec.name);
    EXPECT_GE(spec.name.size(), kShortestCommandName) << spec.name;
    EXPECT_LE(spec.name.size(), kLongestCommandName) << spec.name;
    if (spec.mode == CommandMode::sync) ++sync;
  }
  EXPECT_EQ(names.size(), 88u);
  EXPECT_EQ(sync, 23u);
  // The two modes must add up to the whole table: 23 + 65 = 88.
  EXPECT_EQ(table.size() - sync, 65u);
}

TEST(CommandTable, SynchronousCommandsAreExactlyTheWindowThreadOnes) {
  // Comparing whole sets catches a command missing from the synchronous group as well as one that
  // slipped into it. A change here also changes the count of 23 in the test above.
  const std::set<std::string_view> expected = {
      "cancel_browser_login", "cancel_login",       "get_state",          "list_accounts",
      "open_data_folder",     "open_login_page",    "open_quindarell_website", "poll_browser_login",
      "quit_launcher",        "remove_account",     "reset_settings",     "restart_launcher",
      "save_settings",        "sign_out",           "window_action",      "get_update_state",
      "install_update",       "library_open_article", "modrinth_open_project", "namemc_discover",
      "skin_library",         "skin_remove",        "skin_save"};
  std::set<std::string_view> sync;
  for (const auto& spec : command_table())
    if (spec.mode == CommandMode::sync) sync.insert(spec.name);
  EXPECT_EQ(sync, expected);
}

TEST(CommandTable, RowsCarryTheirArgumentsStatesAndFeature) {
  struct Row {
    std::string_view name;
    CommandMode mode;
    std::vector<std::string_view> args;
    // A bit mask of the kUses flags joined with |; 0 means that the command declares no states.
    unsigned states;
    Feature feature;
  };
  const Row rows[] = {
      {"launch_instance", CommandMode::async, {"instanceId", "localTest"}, kUsesStore | kUsesAuth | kUsesWindow,
       Feature::instances},
      {"modrinth_search", CommandMode::async,
       {"query", "projectType", "instanceId", "offset", "sort", "categories", "gameVersion", "loader", "environment"},
       kUsesStore | kUsesManager, Feature::catalogue},
      {"import_instance", CommandMode::async, {"path", "supportPath", "conversion", "profile", "options"}, kUsesStore,
       Feature::import_export},
      {"save_settings", CommandMode::sync, {"settings"}, kUsesStore, Feature::core},
      {"install_update", CommandMode::sync, {}, kUsesStore | kUsesUpdater | kUsesApp, Feature::services},
      {"modrinth_install_datapack", CommandMode::async, {"instanceId", "world", "projectId", "versionId"},
       kUsesStore | kUsesManager | kUsesApp, Feature::content},
      {"window_action", CommandMode::sync, {"action"}, kUsesWindow, Feature::core},
      {"runtime_availability", CommandMode::async, {}, 0, Feature::runtimes},
      {"shop_purchase", CommandMode::async, {"accountId", "item", "expectedPrice", "requestId"}, kUsesAuth,
       Feature::community},
      {"change_username", CommandMode::async, {"name"}, kUsesStore | kUsesAuth, Feature::accounts},
      {"begin_browser_login", CommandMode::async, {}, kUsesApp, Feature::accounts},
      {"modrinth_open_project", CommandMode::sync, {"projectId"}, 0, Feature::catalogue},
  };
  for (const auto& row : rows) {
    const CommandSpec* spec = find_command(row.name);
    ASSERT_NE(spec, nullptr) << row.name;
    EXPECT_EQ(spec->mode, row.mode) << row.name;
    // Vectors compare element by element, so the order of the keys counts as well as their names.
    EXPECT_EQ(spec->arg_keys(), row.args) << row.name;
    EXPECT_EQ(spec->states, row.states) << row.name;
    EXPECT_EQ(spec->feature, row.feature) << row.name;
  }
}

TEST(CommandTable, FindsEveryNameExactlyAndNothingElse) {
  for (const auto& spec : command_table()) {
    // Addresses are compared, not contents: the lookup has to return the table's own row. The
    // index is that row's distance from the start, so the first row gives 0 and the last of 88
    // gives 87.
    EXPECT_EQ(find_command(spec.name), &spec) << spec.name;
    EXPECT_EQ(command_index(spec), static_cast<std::size_t>(&spec - command_table().data()));
  }
  using namespace std::string_view_literals;
  // Near misses in case, surrounding whitespace, length and last letter. The sv suffix matters for
  // "sign_out\0": it keeps the zero byte, making 9 bytes, while a view built from a plain C string
  // would stop at 8 and match the real command.
  for (std::string_view name : {"Get_state"sv, "GET_STATE"sv, " get_state"sv, "get_state "sv, "get_state\n"sv,
                                "sign_ou"sv, "sign_out\0"sv, "modrinth_new_instance_plans"sv, "get_statf"sv,
                                "modrinth_installe"sv, ""sv, "not_a_command"sv}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
  // These two lengths lie just outside the range of 8 to 26 bytes, one below and one above, so
  // they test both limits of the lookup.
  EXPECT_EQ("sign_ou"sv.size(), 7u);
  EXPECT_EQ("modrinth_new_instance_plans"sv.size(), 27u);
}

TEST(CommandTable, EveryFeatureHasItsOwnUnavailableSentence) {
  std::set<std::string_view> texts;
  for (const auto& spec : command_table()) {
    auto text = feature_unavailable_text(spec.feature);
    EXPECT_TRUE(text.ends_with(" not available in this build yet.")) << text;
    texts.insert(text);
  }
  // The selected rows above use nine different features. If two of them shared a sentence, the set
  // would hold fewer than nine texts.
  EXPECT_EQ(texts.size(), 9u);
}

}  // namespace
}  // namespace velmora
