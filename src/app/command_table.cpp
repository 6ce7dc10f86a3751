/*
 * Ties the name of each command to the function that carries it out and to a Sync or Async mark,
 * and gives the program one dispatcher built on that table. The table is fixed at compile time,
 * and two assertions stop the build when its size or order is off. The first request for the
 * dispatcher creates it from the managed states, the async runtime and the table; later requests
 * get the same object. The mark belongs to the row and cannot be told from the name: poll_login is
 * Async, while poll_browser_login is Sync.
 */
#include "app/command_table.h"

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

// Kept in byte order of the names: find_command searches it by halves. Every row names its body.
constexpr CommandSpec kCommands[] = {
    {"arcade_checkpoint", Async, arcade_checkpoint_command},
    {"arcade_finish", Async, arcade_finish_command},
    {"arcade_session", Async, arcade_session_command},
    {"arcade_start", Async, arcade_start_command},
    {"begin_browser_login", Async, begin_browser_login_command},
    {"begin_login", Async, begin_login_command},
    {"cancel_browser_login", Sync, cancel_browser_login_command},
    {"cancel_login", Sync, cancel_login_command},
    {"change_username", Async, change_username_command},
    {"check_updates", Async, check_updates_command},
    {"check_username", Async, check_username_command},
    {"choose_import", Async, choose_import_command},
    {"cosmetic_catalog", Async, cosmetic_catalog_command},
    {"cosmetic_preview", Async, cosmetic_preview_command},
    {"curse_conversion", Async, curse_conversion_command},
    {"curse_modrinth_matches", Async, curse_modrinth_matches_command},
    {"discover_imports", Async, discover_imports_command},
    {"download_update", Async, download_update_command},
    {"equip_cosmetic", Async, equip_cosmetic_command},
    {"export_instance", Async, export_instance_command},
    {"game_log_instances", Async, game_log_instances_command},
    {"get_state", Sync, get_state_command},
    {"get_update_state", Sync, get_update_state_command},
    {"import_instance", Async, import_instance_command},
    {"inbox_action", Async, inbox_action_command},
    {"inspect_import", Async, inspect_import_command},
    {"install_update", Sync, install_update_command},
    {"launch_instance", Async, launch_instance_command},
    {"launcher_friend_action", Async, launcher_friend_action_command},
    {"launcher_friend_request", Async, launcher_friend_request_command},
    {"launcher_friends", Async, launcher_friends_command},
    {"launcher_inbox", Async, launcher_inbox_command},
    {"library_feed", Async, library_feed_command},
    {"library_open_article", Sync, library_open_article_command},
    {"library_patch_notes", Async, library_patch_notes_command},
    {"list_accounts", Sync, list_accounts_command},
    {"locker_state", Async, locker_state_command},
    {"minecraft_capes", Async, minecraft_capes_command},
    {"minecraft_equip_cape", Async, minecraft_equip_cape_command},
    {"modrinth_categories", Async, modrinth_categories_command},
    {"modrinth_check_updates", Async, modrinth_check_updates_command},
    {"modrinth_datapack_worlds", Async, modrinth_datapack_worlds_command},
    {"modrinth_install", Async, modrinth_install_command},
    {"modrinth_install_datapack", Async, modrinth_install_datapack_command},
    {"modrinth_installed", Async, modrinth_installed_command},
    {"modrinth_new_instance_plan", Async, modrinth_new_instance_plan_command},
    {"modrinth_open_project", Sync, modrinth_open_project_command},
    {"modrinth_remove", Async, modrinth_remove_command},
    {"modrinth_search", Async, modrinth_search_command},
    {"modrinth_toggle", Async, modrinth_toggle_command},
    {"modrinth_update", Async, modrinth_update_command},
    {"modrinth_versions", Async, modrinth_versions_command},
    {"music_catalog", Async, music_catalog_command},
    {"music_track", Async, music_track_command},
    {"namemc_discover", Sync, namemc_discover_command},
    {"open_data_folder", Sync, open_data_folder_command},
    {"open_login_page", Sync, open_login_page_command},
    {"open_quindarell_website", Sync, open_quindarell_website_command},
    {"player_head_skin", Async, player_head_skin_command},
    {"player_skin", Async, player_skin_command},
    {"poll_browser_login", Sync, poll_browser_login_command},
    {"poll_login", Async, poll_login_command},
    {"quit_launcher", Sync, quit_launcher_command},
    {"read_game_log", Async, read_game_log_command},
    {"read_inbox", Async, read_inbox_command},
    {"redeem_referral", Async, redeem_referral_command},
    {"referral_state", Async, referral_state_command},
    {"refresh_account", Async, refresh_account_command},
    {"remove_account", Sync, remove_account_command},
    {"remove_instance", Async, remove_instance_command},
    {"reset_settings", Sync, reset_settings_command},
    {"restart_launcher", Sync, restart_launcher_command},
    {"runtime_availability", Async, runtime_availability_command},
    {"save_settings", Sync, save_settings_command},
    {"server_directory", Async, server_directory_command},
    {"set_cosmetic_chroma", Async, set_cosmetic_chroma_command},
    {"shop_purchase", Async, shop_purchase_command},
    {"shop_state", Async, shop_state_command},
    {"sign_out", Sync, sign_out_command},
    {"skin_apply", Async, skin_apply_command},
    {"skin_import_player", Async, skin_import_player_command},
    {"skin_library", Sync, skin_library_command},
    {"skin_remove", Sync, skin_remove_command},
    {"skin_save", Sync, skin_save_command},
    {"switch_account", Async, switch_account_command},
    {"upload_skin", Async, upload_skin_command},
    {"username_info", Async, username_info_command},
    {"window_action", Sync, window_action_command},
};
// Adding or removing a command means changing this number in the same edit. A row lost by
// accident, for example while merging two branches, stops the build here instead of showing up as
// an unknown command at run time.
static_assert(std::size(kCommands) == 88);
// Underscore sorts before the lower-case letters, and a name sorts before the longer names that
// begin with it. So modrinth_install comes first, then modrinth_install_datapack, then
// modrinth_installed; likewise launcher_friend_request stands before launcher_friends. Sorting
// that ignores punctuation can give another order and fail here.
static_assert(commands_sorted(kCommands), "command names must be sorted and unique");

}  // namespace

// The span refers to the array itself and copies nothing. The array lasts as long as the program,
// so a caller may keep the span. Its length is the number of rows; there is no closing empty row
// to look for.
std::span<const CommandSpec> command_table() { return kCommands; }

// The reference stays valid until the process ends, so callers may hold on to it. They all share
// this one dispatcher, whichever thread they are on.
Dispatcher& command_dispatcher() {
  // A local static is initialised once, even when several threads make the first call together;
  // the others wait for it. The object is created with new and never deleted, so no destructor
  // runs at exit while another thread might still be using it. Were the construction to throw, the
  // next call would try again.
  static Dispatcher* dispatcher = new Dispatcher(managed_states(), async_runtime(), command_table());
  return *dispatcher;
}

}  // namespace velmora
