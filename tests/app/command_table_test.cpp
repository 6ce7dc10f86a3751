/*
 * Checks the command table as a whole and then the dispatcher that uses it. The expected names and
 * bodies are written out by hand, so adding, dropping or renaming a command, or moving it between
 * synchronous and asynchronous, means changing these tests too. Rows and lists are compared in
 * both directions, lookups are tried with near misses, and two commands are dispatched without
 * arguments, so that each stops at its missing key.
 */
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>

#include "app/core_commands.h"
#include "auth/commands.h"
#include "community/commands.h"
#include "content/commands.h"
#include "imports/commands.h"
#include "instances/commands.h"
#include "modrinth/commands.h"
#include "runtime/commands.h"
#include "services/commands.h"

namespace velmora {
namespace {

// The total and its split into 23 and 65 are fixed numbers, so a new row changes the total and one
// of the two parts. The set drops repeated names, so it reaches 88 only when no name occurs twice.
TEST(CommandTable, HoldsEightyEightUniqueNamesOfEightToTwentySixBytes) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 88u);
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
  EXPECT_EQ(table.size() - sync, 65u);
}

// Whole sets are compared, so a command that became synchronous fails the test just like one that
// stopped being so.
TEST(CommandTable, SynchronousCommandsAreExactlyTheWindowThreadOnes) {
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

// The bodies each subsystem's commands.h declares, each named by exactly one row, and no row
// naming another function.
TEST(CommandTable, EveryDeclaredBodyHasExactlyOneRow) {
  // The sets hold function addresses, so a row is judged by the body it runs and not by its name.
  // Taking an address also makes the test program fail to link when a body is declared but not
  // defined.
  const std::set<CommandFn> core = {
      &get_state_command, &save_settings_command, &reset_settings_command, &window_action_command,
      &open_data_folder_command, &open_quindarell_website_command, &restart_launcher_command,
      &quit_launcher_command};
  const std::set<CommandFn> accounts = {
      &list_accounts_command, &switch_account_command, &refresh_account_command, &remove_account_command,
      &sign_out_command, &begin_login_command, &poll_login_command, &cancel_login_command, &open_login_page_command,
      &begin_browser_login_command, &poll_browser_login_command, &cancel_browser_login_command,
      &username_info_command, &check_username_command, &change_username_command};
  const std::set<CommandFn> instances = {&launch_instance_command, &remove_instance_command,
                                         &game_log_instances_command, &read_game_log_command};
  const std::set<CommandFn> runtimes = {&runtime_availability_command};
  const std::set<CommandFn> catalogue = {&modrinth_categories_command, &modrinth_search_command,
                                         &modrinth_versions_command, &modrinth_open_project_command,
                                         &modrinth_new_instance_plan_command};
  const std::set<CommandFn> content = {
      &modrinth_installed_command, &modrinth_check_updates_command, &modrinth_install_command,
      &modrinth_update_command, &modrinth_remove_command, &modrinth_toggle_command,
      &modrinth_datapack_worlds_command, &modrinth_install_datapack_command};
  const std::set<CommandFn> services = {
      &music_catalog_command, &music_track_command, &library_feed_command, &library_patch_notes_command,
      &library_open_article_command, &server_directory_command, &get_update_state_command,
      &check_updates_command, &download_update_command, &install_update_command};
  const std::set<CommandFn> community = {
      &skin_library_command, &skin_save_command, &skin_remove_command, &namemc_discover_command,
      &skin_import_player_command, &skin_apply_command, &upload_skin_command, &player_skin_command,
      &player_head_skin_command, &minecraft_capes_command, &minecraft_equip_cape_command,
      &launcher_friends_command, &locker_state_command, &shop_state_command, &equip_cosmetic_command,
      &set_cosmetic_chroma_command, &shop_purchase_command, &referral_state_command, &redeem_referral_command,
      &launcher_friend_action_command, &launcher_friend_request_command, &launcher_inbox_command,
      &read_inbox_command, &inbox_action_command, &arcade_session_command, &arcade_start_command,
      &arcade_checkpoint_command, &arcade_finish_command, &cosmetic_catalog_command, &cosmetic_preview_command};
  const std::set<CommandFn> import_export = {&inspect_import_command, &discover_imports_command,
                                             &choose_import_command, &curse_conversion_command,
                                             &curse_modrinth_matches_command, &export_instance_command,
                                             &import_instance_command};
  // The lists hold 8, 15, 4, 1, 5, 8, 10, 30 and 7 bodies in the order of this loop, 88 together,
  // which matches the number of rows.
  std::set<CommandFn> declared;
  for (const auto* bodies : {&core, &accounts, &instances, &runtimes, &catalogue, &content, &services, &community,
                             &import_export})
    declared.insert(bodies->begin(), bodies->end());

  std::set<CommandFn> used;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(declared.contains(&spec.body)) << spec.name << " names no declared body";
    // The insert reports false for an address that is already there, so the message names the
    // second of two rows sharing a body.
    EXPECT_TRUE(used.insert(&spec.body).second) << spec.name << " shares its body with another row";
  }
  // The loop finds rows without a declared body; this line finds declared bodies without a row.
  EXPECT_EQ(used, declared);
}

TEST(CommandTable, FindsEveryNameExactlyAndNothingElse) {
  // Addresses are compared, not contents: the lookup must return the row itself, and
  // command_table() must give the same rows on every call.
  for (const auto& spec : command_table()) EXPECT_EQ(find_command(command_table(), spec.name), &spec) << spec.name;
  using namespace std::string_view_literals;
  // Near misses of real names: wrong case, a blank or line feed at an end, one byte too few or too
  // many, a different last byte. The sv suffix keeps the NUL of "sign_out\0", making it 9 bytes
  // long; read as a C string it would end early and match.
  for (std::string_view name : {"Get_state"sv, "GET_STATE"sv, " get_state"sv, "get_state "sv, "get_state\n"sv,
                                "sign_ou"sv, "sign_out\0"sv, "modrinth_new_instance_plans"sv, "get_statf"sv,
                                "modrinth_installe"sv, ""sv, "not_a_command"sv}) {
    EXPECT_EQ(find_command(command_table(), name), nullptr) << '"' << name << '"';
  }
  // These two lengths lie one byte outside the bounds of 8 and 26, so the names above also cover
  // lookups shorter and longer than any row.
  EXPECT_EQ("sign_ou"sv.size(), 7u);
  EXPECT_EQ("modrinth_new_instance_plans"sv.size(), 27u);
}

// The process-wide handler routes the names of the table to their bodies, synchronous and
// asynchronous ones, and nothing else.
TEST(DispatchCommand, TheProcessWideHandlerRoutesTheTable) {
  struct Case {
    const char* name;
    const char* answer;
  };
  // window_action is synchronous and launch_instance is not, so both ways of running a body are
  // covered.
  const Case cases[] = {
      {"window_action",
       "invalid args `action` for command `window_action`: command window_action missing required key action"},
      {"launch_instance",
       "invalid args `instanceId` for command `launch_instance`: command launch_instance missing required key "
       "instanceId"},
  };
  for (const auto& c : cases) {
    // The promise is shared because a promise cannot be copied into the callback, and because a
    // late answer may arrive after a failed check has already left this test.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    ASSERT_TRUE(dispatch_command(Invoke{c.name, json::Json::object(), "main",
                                        [answer](CommandAnswer a) { answer->set_value(std::move(a)); }}))
        << c.name;
    // The time limit turns a lost answer into a failure instead of a test that hangs.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "no answer to " << c.name;
    auto got = future.get();
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.answer);
  }
  // An unknown name is refused through the return value. The callback is empty here, so there is
  // nothing to answer through.
  EXPECT_FALSE(dispatch_command(Invoke{"get_state ", json::Json::object(), "main", {}}));
  EXPECT_FALSE(dispatch_command(Invoke{"Get_state", json::Json::object(), "main", {}}));
}

}  // namespace
}  // namespace velmora
