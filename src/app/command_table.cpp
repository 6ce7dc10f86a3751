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

// Kept in byte order of the names: find_command searches it by halves. A row without a body
// answers its feature's not-available text.
constexpr CommandSpec kCommands[] = {
    {"arcade_checkpoint", Async, &arcade_checkpoint_command, Feature::community},
    {"arcade_finish", Async, &arcade_finish_command, Feature::community},
    {"arcade_session", Async, &arcade_session_command, Feature::community},
    {"arcade_start", Async, &arcade_start_command, Feature::community},
    {"begin_browser_login", Async, &begin_browser_login_command, Feature::accounts},
    {"begin_login", Async, &begin_login_command, Feature::accounts},
    {"cancel_browser_login", Sync, &cancel_browser_login_command, Feature::accounts},
    {"cancel_login", Sync, &cancel_login_command, Feature::accounts},
    {"change_username", Async, &change_username_command, Feature::accounts},
    {"check_updates", Async, &check_updates_command, Feature::services},
    {"check_username", Async, &check_username_command, Feature::accounts},
    {"choose_import", Async, &choose_import_command, Feature::import_export},
    {"cosmetic_catalog", Async, nullptr, Feature::community},
    {"cosmetic_preview", Async, nullptr, Feature::community},
    {"curse_conversion", Async, nullptr, Feature::import_export},
    {"curse_modrinth_matches", Async, nullptr, Feature::import_export},
    {"discover_imports", Async, &discover_imports_command, Feature::import_export},
    {"download_update", Async, &download_update_command, Feature::services},
    {"equip_cosmetic", Async, &equip_cosmetic_command, Feature::community},
    {"export_instance", Async, &export_instance_command, Feature::import_export},
    {"game_log_instances", Async, &game_log_instances_command, Feature::instances},
    {"get_state", Sync, &get_state_command, Feature::core},
    {"get_update_state", Sync, &get_update_state_command, Feature::services},
    {"import_instance", Async, nullptr, Feature::import_export},
    {"inbox_action", Async, &inbox_action_command, Feature::community},
    {"inspect_import", Async, &inspect_import_command, Feature::import_export},
    {"install_update", Sync, &install_update_command, Feature::services},
    {"launch_instance", Async, &launch_instance_command, Feature::instances},
    {"launcher_friend_action", Async, &launcher_friend_action_command, Feature::community},
    {"launcher_friend_request", Async, &launcher_friend_request_command, Feature::community},
    {"launcher_friends", Async, &launcher_friends_command, Feature::community},
    {"launcher_inbox", Async, &launcher_inbox_command, Feature::community},
    {"library_feed", Async, &library_feed_command, Feature::services},
    {"library_open_article", Sync, &library_open_article_command, Feature::services},
    {"library_patch_notes", Async, &library_patch_notes_command, Feature::services},
    {"list_accounts", Sync, &list_accounts_command, Feature::accounts},
    {"locker_state", Async, &locker_state_command, Feature::community},
    {"minecraft_capes", Async, &minecraft_capes_command, Feature::community},
    {"minecraft_equip_cape", Async, &minecraft_equip_cape_command, Feature::community},
    {"modrinth_categories", Async, &modrinth_categories_command, Feature::catalogue},
    {"modrinth_check_updates", Async, &modrinth_check_updates_command, Feature::content},
    {"modrinth_datapack_worlds", Async, &modrinth_datapack_worlds_command, Feature::content},
    {"modrinth_install", Async, &modrinth_install_command, Feature::content},
    {"modrinth_install_datapack", Async, &modrinth_install_datapack_command, Feature::content},
    {"modrinth_installed", Async, &modrinth_installed_command, Feature::content},
    {"modrinth_new_instance_plan", Async, &modrinth_new_instance_plan_command, Feature::catalogue},
    {"modrinth_open_project", Sync, &modrinth_open_project_command, Feature::catalogue},
    {"modrinth_remove", Async, &modrinth_remove_command, Feature::content},
    {"modrinth_search", Async, &modrinth_search_command, Feature::catalogue},
    {"modrinth_toggle", Async, &modrinth_toggle_command, Feature::content},
    {"modrinth_update", Async, &modrinth_update_command, Feature::content},
    {"modrinth_versions", Async, &modrinth_versions_command, Feature::catalogue},
    {"music_catalog", Async, &music_catalog_command, Feature::services},
    {"music_track", Async, &music_track_command, Feature::services},
    {"namemc_discover", Sync, &namemc_discover_command, Feature::community},
    {"open_data_folder", Sync, &open_data_folder_command, Feature::core},
    {"open_login_page", Sync, &open_login_page_command, Feature::accounts},
    {"open_quindarell_website", Sync, &open_quindarell_website_command, Feature::core},
    {"player_head_skin", Async, &player_head_skin_command, Feature::community},
    {"player_skin", Async, &player_skin_command, Feature::community},
    {"poll_browser_login", Sync, &poll_browser_login_command, Feature::accounts},
    {"poll_login", Async, &poll_login_command, Feature::accounts},
    {"quit_launcher", Sync, &quit_launcher_command, Feature::core},
    {"read_game_log", Async, &read_game_log_command, Feature::instances},
    {"read_inbox", Async, &read_inbox_command, Feature::community},
    {"redeem_referral", Async, &redeem_referral_command, Feature::community},
    {"referral_state", Async, &referral_state_command, Feature::community},
    {"refresh_account", Async, &refresh_account_command, Feature::accounts},
    {"remove_account", Sync, &remove_account_command, Feature::accounts},
    {"remove_instance", Async, &remove_instance_command, Feature::instances},
    {"reset_settings", Sync, &reset_settings_command, Feature::core},
    {"restart_launcher", Sync, &restart_launcher_command, Feature::core},
    {"runtime_availability", Async, &runtime_availability_command, Feature::runtimes},
    {"save_settings", Sync, &save_settings_command, Feature::core},
    {"server_directory", Async, &server_directory_command, Feature::services},
    {"set_cosmetic_chroma", Async, &set_cosmetic_chroma_command, Feature::community},
    {"shop_purchase", Async, &shop_purchase_command, Feature::community},
    {"shop_state", Async, &shop_state_command, Feature::community},
    {"sign_out", Sync, &sign_out_command, Feature::accounts},
    {"skin_apply", Async, &skin_apply_command, Feature::community},
    {"skin_import_player", Async, &skin_import_player_command, Feature::community},
    {"skin_library", Sync, &skin_library_command, Feature::community},
    {"skin_remove", Sync, &skin_remove_command, Feature::community},
    {"skin_save", Sync, &skin_save_command, Feature::community},
    {"switch_account", Async, &switch_account_command, Feature::accounts},
    {"upload_skin", Async, &upload_skin_command, Feature::community},
    {"username_info", Async, &username_info_command, Feature::accounts},
    {"window_action", Sync, &window_action_command, Feature::core},
};
static_assert(std::size(kCommands) == 88);
static_assert(commands_sorted(kCommands), "command names must be sorted and unique");

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

Dispatcher& command_dispatcher() {
  static Dispatcher* dispatcher = new Dispatcher(managed_states(), async_runtime(), command_table());
  return *dispatcher;
}

}  // namespace velmora
