/*
 * Connects the account command names to the account functions and turns their outcomes into
 * command answers. A command reads its arguments, fetches the shared objects it needs from the
 * invocation, calls the account function and converts the result. A missing argument or object
 * normally ends the command with that error before the account function runs; open_login_page
 * instead falls back to the platform when it has no environment.
 */
#include "auth/account_command_bodies.h"

#include "core/core_environment.h"
#include "core/dispatch.h"
#include "core/store.h"
#include "auth/account_commands.h"
#include "auth/browser_flow.h"
#include "auth/device_login.h"
#include "auth/name_change.h"
#include "platform/open_external.h"

namespace velmora {
namespace {

// The answer of commands that succeed without a value to report.
const json::OrderedJson kNull = nullptr;

// The result shares ownership, so the object stays alive while the caller keeps the pointer.
template <class T>
Result<std::shared_ptr<T>> take(Invocation& inv) {
  return inv.state<T>();
}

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
  // Json and OrderedJson are different types, so the document passes through its text form; the
  // keys keep the order in which dump wrote them.
  return json::OrderedJson::parse(document->dump());
}

// The browser sign-in of the calling process: the store, BrowserLogin and the window shell.
Result<BrowserSignIn> browser_sign_in(Invocation& inv) {
  auto auth = take<Auth>(inv);
  if (!auth) return auth.error();
  auto login = take<BrowserLogin>(inv);
  if (!login) return login.error();
  auto env = take<CoreEnvironment>(inv);
  if (!env) return env.error();
  // The environment can exist before it has a shell, and without one the sign-in is refused as not
  // ready.
  if (!(*env)->shell) return error_from_message(kStateNotReadyText);
  return BrowserSignIn{*auth, *login, (*env)->shell, {}};
}

// Runs `body` with the store; the missing-state error otherwise.
template <class F>
CommandAnswer with_auth(Invocation& inv, F body) {
  auto auth = take<Auth>(inv);
  if (!auth) return auth.error();
  // The local pointer keeps the store alive until `body` returns. `body` gets a plain reference
  // and must not keep it for later work.
  return body(**auth);
}

// Like with_auth, for commands that need the device sign-in as well. The store is looked up first,
// so its error is the one reported when both are missing.
template <class F>
CommandAnswer with_device(Invocation& inv, F body) {
  auto auth = take<Auth>(inv);
  if (!auth) return auth.error();
  auto device = take<DeviceLogin>(inv);
  if (!device) return device.error();
  return body(**auth, **device);
}

CommandAnswer open_login_page(Invocation& inv) {
  Status opened;
  // An opener set in the environment takes precedence. A missing environment is no error here,
  // because opening a page needs nothing else from it.
  if (auto env = take<CoreEnvironment>(inv); env && (*env)->open) {
    opened = (*env)->open(kDeviceLoginPageUrl);
  } else {
    opened = platform::open_external(kDeviceLoginPageUrl);
  }
  // The cause is dropped; the caller gets the same text for either opener.
  if (!opened) return error_from_message("Unable to open the browser.");
  return kNull;
}

// The name is read before the store is looked up, so a call lacking both reports the argument
// error.
CommandAnswer change_username(Invocation& inv) {
  auto name = inv.arg<std::string>("name");
  if (!name) return name.error();
  auto store = take<Store>(inv);
  if (!store) return store.error();
  return with_auth(inv, [&](Auth& auth) { return answer_account(change_minecraft_name(auth, **store, *name)); });
}

}  // namespace

void register_account_commands() {
  // The registered bodies capture nothing: what they work on comes from the invocation at the time
  // of the call.
  register_command("list_accounts", [](Invocation& inv) {
    return with_auth(inv, [](Auth& auth) -> CommandAnswer { return list_saved_accounts(auth); });
  });
  register_command("switch_account", [](Invocation& inv) -> CommandAnswer {
    auto uuid = inv.arg<std::string>("uuid");
    if (!uuid) return uuid.error();
    // Capturing uuid by reference works because with_auth runs the body before it returns.
    return with_auth(inv, [&](Auth& auth) { return answer_account(switch_account_to(auth, *uuid)); });
  });
  register_command("refresh_account", [](Invocation& inv) {
    return with_auth(inv, [](Auth& auth) { return answer_account(refresh_active_account(auth)); });
  });
  register_command("remove_account", [](Invocation& inv) -> CommandAnswer {
    auto uuid = inv.arg<std::string>("uuid");
    if (!uuid) return uuid.error();
    return with_auth(inv, [&](Auth& auth) { return answer_status(remove_saved_account(auth, *uuid)); });
  });
  register_command("sign_out", [](Invocation& inv) {
    return with_auth(inv, [](Auth& auth) { return answer_status(sign_out_active_account(auth)); });
  });

  register_command("begin_login", [](Invocation& inv) {
    return with_device(inv, [](Auth& auth, DeviceLogin& device) -> CommandAnswer {
      auto prompt = begin_device_login(auth, device);
      if (!prompt) return prompt.error();
      // The ordered object keeps code before interval in the answer.
      json::OrderedJson answer = json::OrderedJson::object();
      answer["code"] = prompt->code;
      answer["interval"] = prompt->interval;
      return answer;
    });
  });
  register_command("poll_login", [](Invocation& inv) {
    return with_device(inv, [](Auth& auth, DeviceLogin& device) -> CommandAnswer {
      auto done = poll_device_login(auth, device);
      if (!done) return done.error();
      return json::OrderedJson(*done);
    });
  });
  register_command("cancel_login", [](Invocation& inv) {
    // Needs only the store, so cancelling works even where no DeviceLogin is available.
    return with_auth(inv, [](Auth& auth) { return answer_status(cancel_device_login(auth)); });
  });
  register_command("open_login_page", open_login_page);

  register_command("begin_browser_login", [](Invocation& inv) -> CommandAnswer {
    // The open, poll and cancel commands each build a new BrowserSignIn. Progress from one call to
    // the next therefore cannot be kept in that object, only in the shared ones it is built from.
    auto sign_in = browser_sign_in(inv);
    if (!sign_in) return sign_in.error();
    return answer_status(open_sign_in_window(*sign_in));
  });
  register_command("poll_browser_login", [](Invocation& inv) -> CommandAnswer {
    auto sign_in = browser_sign_in(inv);
    if (!sign_in) return sign_in.error();
    auto status = browser_login_status(*sign_in);
    if (!status) return status.error();
    return json::OrderedJson(*status);
  });
  register_command("cancel_browser_login", [](Invocation& inv) -> CommandAnswer {
    auto sign_in = browser_sign_in(inv);
    if (!sign_in) return sign_in.error();
    return answer_status(cancel_browser_attempt(*sign_in));
  });

  register_command("username_info", [](Invocation& inv) {
    return with_auth(inv, [](Auth& auth) { return answer_document(minecraft_name_change_info(auth)); });
  });
  register_command("check_username", [](Invocation& inv) -> CommandAnswer {
    auto name = inv.arg<std::string>("name");
    if (!name) return name.error();
    // The result is a ready JSON document, so it goes through answer_document rather than
    // answer_account.
    return with_auth(inv, [&](Auth& auth) { return answer_document(check_minecraft_name(auth, *name)); });
  });
  register_command("change_username", change_username);
}

}  // namespace velmora
