#pragma once

namespace velmora {

// Registers the account commands: list_accounts, switch_account, refresh_account, remove_account,
// sign_out, the device-code commands (begin_login, poll_login, cancel_login, open_login_page),
// the browser sign-in commands (begin/poll/cancel_browser_login) and the name commands
// (username_info, check_username, change_username).
void register_account_commands();

}  // namespace velmora
