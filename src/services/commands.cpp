/*
 * Adapts the service functions to the front end's command interface. A body reads its argument,
 * takes the states it needs, calls the service and turns the result into a JSON answer. The first
 * error is returned as it is, so the service function runs only with every required input in hand.
 */
#include "services/commands.h"

#include "core/core_environment.h"
#include "core/store.h"
#include "platform/detached_start.h"
#include "platform/open_external.h"
#include "services/feed.h"
#include "services/feed_articles.h"
#include "services/music.h"
#include "services/server_directory.h"
#include "services/update_check.h"
#include "services/update_download.h"
#include "services/update_install.h"
#include "services/updater.h"

namespace velmora {
namespace {

// A body's JSON text as the answer, keys in their written order.
CommandAnswer json_answer(Result<std::string> text) {
  // The text must be valid JSON, because a parse failure is not turned into an error answer here.
  if (!text) return text.error();
  return json::OrderedJson::parse(*text);
}

// Wraps the text as one JSON string without parsing it: a body reading 123 stays text and does not
// become a number.
CommandAnswer text_answer(Result<std::string> text) {
  if (!text) return text.error();
  return json::OrderedJson(std::move(*text));
}

// A failed operation answers its error alone; the front end can still fetch the state with
// get_update_state_command.
CommandAnswer answer_of(const Result<UpdateState>& state) {
  if (!state) return state.error();
  return update_state_json(*state);
}

}  // namespace

CommandAnswer music_catalog_command(Invocation& inv) {
  auto force = inv.arg<bool>("force");
  if (!force) return force.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return json_answer(music_catalog(**store, *force, refused_music_digests()));
}

CommandAnswer music_track_command(Invocation& inv) {
  auto id = inv.arg<std::string>("id");
  if (!id) return id.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return text_answer(music_track(**store, *id, refused_music_digests()));
}

CommandAnswer library_feed_command(Invocation& inv) {
  auto kind = inv.arg<std::string>("kind");
  if (!kind) return kind.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return json_answer(library_feed(**store, *kind));
}

CommandAnswer library_patch_notes_command(Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  if (!path) return path.error();
  // No store is taken, since patch-notes documents are not cached.
  return text_answer(library_patch_notes(*path));
}

CommandAnswer library_open_article_command(Invocation& inv) {
  auto url = inv.arg<std::string>("url");
  if (!url) return url.error();
  // The platform's opener is the default. A registered environment with its own opener replaces
  // it, and a missing environment is no error here.
  std::function<Status(std::string_view)> open = [](std::string_view target) { return platform::open_external(target); };
  if (auto env = inv.state<CoreEnvironment>(); env && (*env)->open) open = (*env)->open;
  if (auto opened = open_article_link(*url, open); !opened) return opened.error();
  return nullptr;
}

CommandAnswer server_directory_command(Invocation& inv) {
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return json_answer(server_directory(**store));
}

CommandAnswer get_update_state_command(Invocation& inv) {
  auto updater = inv.state<Updater>();
  if (!updater) return updater.error();
  // Answers from a snapshot and starts no check.
  return update_state_json(update_state_snapshot(**updater));
}

CommandAnswer check_updates_command(Invocation& inv) {
  auto updater = inv.state<Updater>();
  if (!updater) return updater.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return answer_of(check_for_update(**updater, **store));
}

CommandAnswer download_update_command(Invocation& inv) {
  auto updater = inv.state<Updater>();
  if (!updater) return updater.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return answer_of(download_pending_update(**updater, **store));
}

// Unlike the article command, this one fails without the environment, because the request needs
// its shell.
CommandAnswer install_update_command(Invocation& inv) {
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  auto updater = inv.state<Updater>();
  if (!updater) return updater.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  // The request carries the functions the installation works with, among them the updater's own
  // test for running content operations, the detached process start and the scheduling of the
  // launcher's exit. Null is answered only after start_update_install reports success.
  InstallRequest request{(*env)->shell, (*updater)->content_operation_running, &platform::start_detached_with_pidfd,
                         &schedule_launcher_exit};
  if (auto started = start_update_install(**updater, **store, request); !started) return started.error();
  return json::OrderedJson(nullptr);
}

}  // namespace velmora
