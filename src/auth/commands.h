/*
 * Declares command handlers with one common signature: an Invocation supplies arguments and state,
 * and the CommandAnswer carries JSON or an error. Both sign-ins are started by a begin command and
 * then followed by repeated poll commands.
 */
#pragma once
// The account commands: the saved accounts, the device-code and browser sign-in, and the
// Minecraft name.

#include "core/dispatch.h"

namespace velmora {

CommandAnswer list_accounts_command(Invocation& inv);
CommandAnswer switch_account_command(Invocation& inv);
CommandAnswer refresh_account_command(Invocation& inv);
CommandAnswer remove_account_command(Invocation& inv);
CommandAnswer sign_out_command(Invocation& inv);

CommandAnswer begin_login_command(Invocation& inv);
CommandAnswer poll_login_command(Invocation& inv);
CommandAnswer cancel_login_command(Invocation& inv);
// Separate from begin_login_command, which returns the code but opens no page.
CommandAnswer open_login_page_command(Invocation& inv);

CommandAnswer begin_browser_login_command(Invocation& inv);
CommandAnswer poll_browser_login_command(Invocation& inv);
CommandAnswer cancel_browser_login_command(Invocation& inv);

CommandAnswer username_info_command(Invocation& inv);
CommandAnswer check_username_command(Invocation& inv);
CommandAnswer change_username_command(Invocation& inv);

}  // namespace velmora
