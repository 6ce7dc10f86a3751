/*
 * Turns two dispatched commands into calls on the game log functions. Each handler fetches what it
 * needs from the invocation, stops at the first error and answers with JSON;
 * register_instance_commands ties the handlers to their command names.
 */
#include "instances/instance_commands.h"

#include "app/dispatch.h"
#include "app/store.h"
#include "instances/game_log.h"

namespace velmora {
namespace {

CommandAnswer game_log_instances_command(Invocation& inv) {
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto entries = game_log_instances(**store);
  if (!entries) return entries.error();
  // Created as an array up front, so that no running instance still answers with an empty list.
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

}  // namespace

void register_instance_commands() {
  register_command("game_log_instances", game_log_instances_command);
  register_command("read_game_log", read_game_log_command);
}

}  // namespace velmora
