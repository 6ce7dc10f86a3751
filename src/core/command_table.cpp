/*
 * Keeps the command rows in one compile-time array and serves lookups from it. A command name goes
 * through find_command, which answers a pointer to the row itself, and command_index turns that
 * row back into its position by pointer arithmetic. Both rest on the array being static and
 * constant, so rows stay at one address for the life of the process. The binary search also needs
 * the rows in strict byte order, which is checked while compiling. The remaining functions read a
 * row's argument keys and word the answer for a feature without a body.
 */
#include "core/command_table.h"

#include <algorithm>

namespace velmora {
namespace {

// CommandMode is a scoped enum, so its values need a prefix; these two constants let the table
// rows do without it.
constexpr CommandMode Sync = CommandMode::sync;
constexpr CommandMode Async = CommandMode::async;

// Kept in byte order of the names: find_command searches it by halves.
constexpr std::array<CommandSpec, 88> kCommands{{
    {"arcade_checkpoint", Async, {"id", "ticks", "inputs"}, kUsesAuth, Feature::community},
    {"arcade_finish", Async, {"id", "ticks", "inputs"}, kUsesAuth, Feature::community},
    {"arcade_session", Async, {}, kUsesAuth, Feature::community},
    {"arcade_start", Async, {"game"}, kUsesAuth, Feature::community},
    {"begin_browser_login", Async, {}, kUsesApp, Feature::accounts},
    {"begin_login", Async, {}, kUsesAuth, Feature::accounts},
    {"cancel_browser_login", Sync, {}, kUsesApp, Feature::accounts},
    {"cancel_login", Sync, {}, kUsesAuth, Feature::accounts},
    {"change_username", Async, {"name"}, kUsesStore | kUsesAuth, Feature::accounts},
    {"check_updates", Async, {}, kUsesStore | kUsesUpdater, Feature::services},
    {"check_username", Async, {"name"}, kUsesAuth, Feature::accounts},
    {"choose_import", Async, {"folder"}, 0, Feature::import_export},
    {"cosmetic_catalog", Async, {}, kUsesAuth, Feature::community},
    {"cosmetic_preview", Async, {"item"}, kUsesAuth, Feature::community},
    {"curse_conversion", Async, {"path"}, 0, Feature::import_export},
    {"curse_modrinth_matches", Async, {"name", "slug", "minecraft", "runtime"}, 0, Feature::import_export},
    {"discover_imports", Async, {"client", "path"}, 0, Feature::import_export},
    {"download_update", Async, {}, kUsesStore | kUsesUpdater, Feature::services},
    {"equip_cosmetic", Async, {"slot", "item"}, kUsesAuth, Feature::community},
    {"export_instance", Async, {"instanceId", "options"}, kUsesStore, Feature::import_export},
    {"game_log_instances", Async, {}, kUsesStore, Feature::instances},
    {"get_state", Sync, {}, kUsesStore | kUsesAuth, Feature::core},
    {"get_update_state", Sync, {}, kUsesUpdater, Feature::services},
    {"import_instance", Async, {"path", "supportPath", "conversion", "profile", "options"}, kUsesStore, Feature::import_export},
    {"inbox_action", Async, {"id", "action"}, kUsesAuth, Feature::community},
    {"inspect_import", Async, {"path", "supportPath"}, 0, Feature::import_export},
    {"install_update", Sync, {}, kUsesStore | kUsesUpdater | kUsesApp, Feature::services},
    {"launch_instance", Async, {"instanceId", "localTest"}, kUsesStore | kUsesAuth | kUsesWindow, Feature::instances},
    {"launcher_friend_action", Async, {"uuid", "action"}, kUsesAuth, Feature::community},
    {"launcher_friend_request", Async, {"name"}, kUsesAuth, Feature::community},
    {"launcher_friends", Async, {}, kUsesAuth, Feature::community},
    {"launcher_inbox", Async, {}, kUsesAuth, Feature::community},
    {"library_feed", Async, {"kind"}, kUsesStore, Feature::services},
    {"library_open_article", Sync, {"url"}, 0, Feature::services},
    {"library_patch_notes", Async, {"path"}, 0, Feature::services},
    {"list_accounts", Sync, {}, kUsesAuth, Feature::accounts},
    {"locker_state", Async, {}, kUsesAuth, Feature::community},
    {"minecraft_capes", Async, {}, kUsesAuth, Feature::community},
    {"minecraft_equip_cape", Async, {"id"}, kUsesAuth, Feature::community},
    {"modrinth_categories", Async, {"projectType"}, kUsesManager, Feature::catalogue},
    {"modrinth_check_updates", Async, {"instanceId"}, kUsesStore | kUsesManager, Feature::content},
    {"modrinth_datapack_worlds", Async, {"instanceId"}, kUsesStore, Feature::content},
    {"modrinth_install", Async, {"instanceId", "projectId", "versionId"}, kUsesStore | kUsesManager | kUsesApp, Feature::content},
    {"modrinth_install_datapack", Async, {"instanceId", "world", "projectId", "versionId"}, kUsesStore | kUsesManager | kUsesApp, Feature::content},
    {"modrinth_installed", Async, {"instanceId"}, kUsesStore | kUsesManager, Feature::content},
    {"modrinth_new_instance_plan", Async, {"projectId", "versionId", "gameVersion", "loader"}, kUsesManager, Feature::catalogue},
    {"modrinth_open_project", Sync, {"projectId"}, 0, Feature::catalogue},
    {"modrinth_remove", Async, {"instanceId", "projectId"}, kUsesStore | kUsesManager, Feature::content},
    {"modrinth_search", Async, {"query", "projectType", "instanceId", "offset", "sort", "categories", "gameVersion", "loader", "environment"}, kUsesStore | kUsesManager, Feature::catalogue},
    {"modrinth_toggle", Async, {"instanceId", "projectId", "enabled"}, kUsesStore | kUsesManager, Feature::content},
    {"modrinth_update", Async, {"instanceId", "projectId"}, kUsesStore | kUsesManager | kUsesApp, Feature::content},
    {"modrinth_versions", Async, {"projectId", "instanceId", "projectType"}, kUsesStore | kUsesManager, Feature::catalogue},
    {"music_catalog", Async, {"force"}, kUsesStore, Feature::services},
    {"music_track", Async, {"id"}, kUsesStore, Feature::services},
    {"namemc_discover", Sync, {"query"}, 0, Feature::community},
    {"open_data_folder", Sync, {"instanceId"}, kUsesStore, Feature::core},
    {"open_login_page", Sync, {}, 0, Feature::accounts},
    {"open_quindarell_website", Sync, {}, 0, Feature::core},
    {"player_head_skin", Async, {"uuid"}, kUsesAuth, Feature::community},
    {"player_skin", Async, {}, kUsesAuth, Feature::community},
    {"poll_browser_login", Sync, {}, kUsesApp, Feature::accounts},
    {"poll_login", Async, {}, kUsesAuth, Feature::accounts},
    {"quit_launcher", Sync, {}, kUsesApp, Feature::core},
    {"read_game_log", Async, {"instanceId", "offset"}, kUsesStore, Feature::instances},
    {"read_inbox", Async, {"id"}, kUsesAuth, Feature::community},
    {"redeem_referral", Async, {"accountId", "code", "requestId"}, kUsesAuth, Feature::community},
    {"referral_state", Async, {"accountId"}, kUsesAuth, Feature::community},
    {"refresh_account", Async, {}, kUsesAuth, Feature::accounts},
    {"remove_account", Sync, {"uuid"}, kUsesAuth, Feature::accounts},
    {"remove_instance", Async, {"instanceId"}, kUsesApp, Feature::instances},
    {"reset_settings", Sync, {}, kUsesStore, Feature::core},
    {"restart_launcher", Sync, {}, kUsesApp, Feature::core},
    {"runtime_availability", Async, {}, 0, Feature::runtimes},
    {"save_settings", Sync, {"settings"}, kUsesStore, Feature::core},
    {"server_directory", Async, {}, kUsesStore, Feature::services},
    {"set_cosmetic_chroma", Async, {"item", "enabled"}, kUsesAuth, Feature::community},
    {"shop_purchase", Async, {"accountId", "item", "expectedPrice", "requestId"}, kUsesAuth, Feature::community},
    {"shop_state", Async, {}, kUsesAuth, Feature::community},
    {"sign_out", Sync, {}, kUsesAuth, Feature::accounts},
    {"skin_apply", Async, {"id"}, kUsesStore | kUsesAuth, Feature::community},
    {"skin_import_player", Async, {"name"}, kUsesStore | kUsesAuth, Feature::community},
    {"skin_library", Sync, {}, kUsesStore, Feature::community},
    {"skin_remove", Sync, {"id"}, kUsesStore, Feature::community},
    {"skin_save", Sync, {"name", "png", "variant"}, kUsesStore, Feature::community},
    {"switch_account", Async, {"uuid"}, kUsesAuth, Feature::accounts},
    {"upload_skin", Async, {"png", "variant"}, kUsesAuth, Feature::community},
    {"username_info", Async, {}, kUsesAuth, Feature::accounts},
    {"window_action", Sync, {"action"}, kUsesWindow, Feature::core},
}};

// Compares each row with the one before it, starting at the second. The test is a strict
// less-than, so two equal names fail just as a wrong order does. Underscore sorts before the
// lowercase letters, which is why modrinth_install_datapack stands before modrinth_installed.
constexpr bool names_sorted_and_unique() {
  for (std::size_t i = 1; i < kCommands.size(); ++i)
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  return true;
}
// A misplaced row would make the binary search miss existing commands, so it stops the build
// instead. This also catches an array size larger than the number of rows: the spare rows have
// empty names, and no name is less than an empty one. Too small a size does not compile at all.
static_assert(names_sorted_and_unique(), "command names must be sorted and unique");

}  // namespace

// Gives the declared keys in table order, so launch_instance yields instanceId and localTest, and
// get_state yields an empty vector. The vector is new on each call, but its views point at the
// table's string literals and stay valid.
std::vector<std::string_view> CommandSpec::arg_keys() const {
  std::vector<std::string_view> keys;
  // The array always has kMaxCommandArgs slots, and those a row does not fill are empty views.
  // Skipping them leaves just the declared keys. modrinth_search fills all nine, so a longer list
  // needs a larger constant.
  for (auto key : args)
    if (!key.empty()) keys.push_back(key);
  return keys;
}

// A view of the static array, not a copy, so the span and references to its rows may be kept for
// as long as the process runs.
std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  // Names outside the table's length range are turned away before any text is compared. The bounds
  // match sign_out with 8 characters and modrinth_new_instance_plan with 26. A new command that is
  // shorter or longer needs the constants changed too, or it would never be found.
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  // Finds the first row whose name is not less than the one asked for, in about seven comparisons
  // for 88 rows. The comparison takes a row on the left and a plain name on the right, so no
  // CommandSpec has to be built for the search.
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), name,
                             [](const CommandSpec& spec, std::string_view n) { return spec.name < n; });
  // The search answers a place, not a match. The name arcade_finis lands on arcade_finish and is
  // rejected by the comparison, while window_actions sorts after the last row and gives the end,
  // which must be tested first because it cannot be dereferenced.
  if (it == kCommands.end() || it->name != name) return nullptr;
  return &*it;
}

// The spec must be a reference to a row of this table, as find_command and command_table give; for
// a copy the subtraction is undefined. The row of arcade_checkpoint gives 0 and that of
// window_action gives 87.
std::size_t command_index(const CommandSpec& spec) { return static_cast<std::size_t>(&spec - kCommands.data()); }

std::string_view feature_unavailable_text(Feature feature) {
  // Without a default case, compilers that check enum switches can warn when a new Feature has no
  // text here.
  switch (feature) {
    case Feature::core:
      return "This launcher function is not available in this build yet.";
    case Feature::accounts:
      return "Accounts and sign-in are not available in this build yet.";
    case Feature::runtimes:
      return "Game runtime downloads are not available in this build yet.";
    case Feature::instances:
      return "Instances and game launching are not available in this build yet.";
    case Feature::catalogue:
      return "The Modrinth catalogue is not available in this build yet.";
    case Feature::content:
      return "Installed content is not available in this build yet.";
    case Feature::import_export:
      return "Import and export are not available in this build yet.";
    case Feature::community:
      return "Skins, cosmetics and community features are not available in this build yet.";
    case Feature::services:
      return "Updates, news and music are not available in this build yet.";
  }
  // Reached only by a value that is none of the enumerators, which a cast can produce; it gets the
  // same general text as core.
  return "This launcher function is not available in this build yet.";
}

}  // namespace velmora
