/*
 * Connects the account commands to the code that does the work and turns the outcome into a
 * CommandAnswer. Commands with arguments read them before looking up state, and the first error
 * found is returned, so a missing argument or state leaves the accounts untouched. The with_
 * helpers supply the store and the device attempt, browser_sign_in gathers what the browser
 * sign-in needs, and the answer_ helpers convert results. Multi-step sign-ins keep their progress
 * in the invocation's state objects, not here.
 */
#include "auth/commands.h"

#include "core/core_environment.h"
#include "core/store.h"
#include "auth/saved_accounts.h"
#include "auth/browser_flow.h"
#include "auth/device_login.h"
#include "auth/name_change.h"
#include "platform/open_external.h"

namespace velmora {
namespace {

// The answer of a command that succeeded and has no data to return.
const json::OrderedJson kNull = nullptr;


CommandAnswer answer_status(const Status& status) {
  if (!status) return status.error();
  return kNull;
}

CommandAnswer answer_account(const Result<Account>& account) {
  if (!account) return account.error();
  return account_to_json(*account);
}

CommandAnswer answer_document(const Result<json::Json>& document) {
  if (!document) return document.error();
  return json::OrderedJson(*document);  // a plain JSON object: members sorted by key
}

// The browser sign-in of the calling process: the store, BrowserLogin and the window shell.
Result<BrowserSignIn> browser_sign_in(Invocation& inv) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  auto login = inv.state<BrowserLogin>();
  if (!login) return login.error();
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  // The environment can exist without a window shell. Polling and cancelling go through this check
  // too, not just opening the window.
  if (!(*env)->shell) return error_from_message(kStateNotReadyText);
  return BrowserSignIn{*auth, *login, (*env)->shell, {}};
}

// Runs `body` with the store; the missing-state error otherwise.
template <class F>
CommandAnswer with_auth(Invocation& inv, F body) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  // The body runs before this returns, so the callers' lambdas can safely capture their local
  // arguments by reference. No lock is taken here.
  return body(**auth);
}

// Like with_auth, but also needs the device attempt; a missing store is reported first. The
// functions called by the body take the locks themselves.
template <class F>
CommandAnswer with_device(Invocation& inv, F body) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  auto device = inv.state<DeviceLogin>();
  if (!device) return device.error();
  return body(**auth, **device);
}

}  // namespace

CommandAnswer open_login_page_command(Invocation& inv) {
  Status opened;
  // A missing environment is no error here, unlike in browser_sign_in: without it, or without its
  // open function, the platform's own opener is used.
  if (auto env = inv.state<CoreEnvironment>(); env && (*env)->open) {
    opened = (*env)->open(kDeviceLoginPageUrl);
  } else {
    opened = platform::open_external(kDeviceLoginPageUrl);
  }
  // Replaces the opener's own error, so the caller sees the same text whichever opener failed.
  if (!opened) return error_from_message("Unable to open the browser.");
  return kNull;
}

CommandAnswer change_username_command(Invocation& inv) {
  auto name = inv.arg<std::string>("name");
  if (!name) return name.error();
  // Looked up before with_auth, so the name change starts only when both Store and Auth are
  // available.
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return with_auth(inv, [&](Auth& auth) { return answer_account(change_minecraft_name(auth, **store, *name)); });
}

CommandAnswer list_accounts_command(Invocation& inv) {
  return with_auth(inv, [](Auth& auth) -> CommandAnswer { return list_saved_accounts(auth); });
}

CommandAnswer switch_account_command(Invocation& inv) {
  auto uuid = inv.arg<std::string>("uuid");
  if (!uuid) return uuid.error();
  return with_auth(inv, [&](Auth& auth) { return answer_account(switch_account_to(auth, *uuid)); });
}

CommandAnswer refresh_account_command(Invocation& inv) {
  return with_auth(inv, [](Auth& auth) { return answer_account(refresh_active_account(auth)); });
}

CommandAnswer remove_account_command(Invocation& inv) {
  auto uuid = inv.arg<std::string>("uuid");
  if (!uuid) return uuid.error();
  return with_auth(inv, [&](Auth& auth) { return answer_status(remove_saved_account(auth, *uuid)); });
}

CommandAnswer sign_out_command(Invocation& inv) {
  return with_auth(inv, [](Auth& auth) { return answer_status(sign_out_active_account(auth)); });
}

CommandAnswer begin_login_command(Invocation& inv) {
  return with_device(inv, [](Auth& auth, DeviceLogin& device) -> CommandAnswer {
    auto prompt = begin_device_login(auth, device);
    if (!prompt) return prompt.error();
    json::OrderedJson answer = json::OrderedJson::object();
    // Only the user's code and the polling interval in seconds are returned. The device code,
    // which is what obtains the tokens, stays in DeviceLogin.
    answer["code"] = prompt->code;
    answer["interval"] = prompt->interval;
    return answer;
  });
}

CommandAnswer poll_login_command(Invocation& inv) {
  return with_device(inv, [](Auth& auth, DeviceLogin& device) -> CommandAnswer {
    auto done = poll_device_login(auth, device);
    if (!done) return done.error();
    // False means that the caller should ask again later; true means that the account is signed in
    // and saved.
    return json::OrderedJson(*done);
  });
}

CommandAnswer cancel_login_command(Invocation& inv) {
  // Needs no DeviceLogin: cancelling raises the store's generation, and that alone makes the
  // stored attempt invalid.
  return with_auth(inv, [](Auth& auth) { return answer_status(cancel_device_login(auth)); });
}

CommandAnswer begin_browser_login_command(Invocation& inv) {
  // Built anew for this command and gone when it returns, so whatever a later poll or cancel
  // relies on must live in the objects it points to.
  auto sign_in = browser_sign_in(inv);
  if (!sign_in) return sign_in.error();
  return answer_status(open_sign_in_window(*sign_in));
}

CommandAnswer poll_browser_login_command(Invocation& inv) {
  auto sign_in = browser_sign_in(inv);
  if (!sign_in) return sign_in.error();
  auto status = browser_login_status(*sign_in);
  if (!status) return status.error();
  return json::OrderedJson(*status);
}

CommandAnswer cancel_browser_login_command(Invocation& inv) {
  auto sign_in = browser_sign_in(inv);
  if (!sign_in) return sign_in.error();
  return answer_status(cancel_browser_attempt(*sign_in));
}

CommandAnswer username_info_command(Invocation& inv) {
  return with_auth(inv, [](Auth& auth) { return answer_document(minecraft_name_change_info(auth)); });
}

CommandAnswer check_username_command(Invocation& inv) {
  auto name = inv.arg<std::string>("name");
  if (!name) return name.error();
  return with_auth(inv, [&](Auth& auth) { return answer_document(check_minecraft_name(auth, *name)); });
}

}  // namespace velmora
