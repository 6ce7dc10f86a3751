/*
 * Answers launcher commands by unpacking the invocation and calling the launch, removal and game
 * log code. Arguments are read first, then the shared states, and the first required one that
 * fails ends the command with its error before any work starts. Results go back as JSON; a launch
 * that succeeds answers null, and a removal answers with the settings it returned.
 */
#include "instances/commands.h"

#include "core/app_config.h"
#include "core/core_environment.h"
#include "core/store.h"
#include "auth/auth.h"
#include "instances/game_log.h"
#include "instances/instance_removal.h"
#include "instances/launch.h"

namespace velmora {

CommandAnswer game_log_instances_command(Invocation& inv) {
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto entries = game_log_instances(**store);
  if (!entries) return entries.error();
  json::OrderedJson list = json::OrderedJson::array();
  for (const auto& entry : *entries) list.push_back(instance_log_entry_to_json(entry));
  return list;
}

CommandAnswer read_game_log_command(Invocation& inv) {
  auto id = inv.arg<std::string>("instanceId");
  if (!id) return id.error();
  auto offset = inv.arg<std::uint64_t>("offset");
  if (!offset) return offset.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto chunk = read_game_log(**store, *id, *offset);
  if (!chunk) return chunk.error();
  return game_log_chunk_to_json(*chunk);
}

CommandAnswer launch_instance_command(Invocation& inv) {
  auto id = inv.arg<std::string>("instanceId");
  if (!id) return id.error();
  auto local_test = inv.arg<bool>("localTest");
  if (!local_test) return local_test.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  auto content = inv.state<LaunchContent>();
  if (!content) return content.error();
  Shell* shell = nullptr;
  // The shell is optional: without this state the pointer stays null and the launch goes on.
  if (auto env = inv.state<CoreEnvironment>()) shell = (*env)->shell;
  LaunchContext context{**store, **auth, **content, shell, inv.window(), std::string(kVelmoraServiceBase),
                        std::chrono::milliseconds(350), ReadyWait{}};
  if (auto launched = launch_instance(context, *id, *local_test); !launched) return launched.error();
  return json::OrderedJson(nullptr);
}

// The removal runs on the blocking pool; the command waits for its answer.
CommandAnswer remove_instance_command(Invocation& inv) {
  auto id = inv.arg<std::string>("instanceId");
  if (!id) return id.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  // The closure holds its own copies of the store handle and the id, so it refers to nothing on
  // this stack frame.
  auto removed = run_blocking([store = *store, id = *id] { return remove_instance_entry(*store, id); });
  // Two results are nested: the outer one is empty when the task gave no answer, the inner one
  // carries the removal's own error.
  if (!removed) return error_from_message("Instance deletion was interrupted.");
  if (!*removed) return removed->error();
  return settings_to_json(**removed);
}

}  // namespace velmora
