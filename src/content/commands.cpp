/*
 * Turns front end invocations into calls of the content functions and their results into JSON
 * answers. A command reads its arguments and states one after another, and the first that cannot
 * be had ends it with that error, before any content function runs. Commands on installed content
 * share one loader for the instance and the two states, and one writer for the resulting entry
 * list. Install and update run through the same body and differ by mode.
 */
#include "content/commands.h"

#include "content/content_install.h"
#include "content/datapack_install.h"
#include "content/installed_list.h"
#include "content/worlds.h"
#include "core/core_environment.h"
#include "core/instance_folders.h"
#include "core/store.h"
#include "modrinth/content_manager.h"

namespace velmora {
namespace {

// Shared ending of the commands that answer the installed list: an error passes through unchanged,
// otherwise the entries are written as a list by the installed record.
CommandAnswer entries_answer(const Result<std::vector<Installed>>& entries) {
  if (!entries) return entries.error();
  return installed_record().write_list(*entries);
}

// A missing environment is no error here: the answer is null and the install is still called, so
// the shell must be treated as optional. The pointer is borrowed, not owned.
Shell* shell_of(Invocation& inv) {
  auto env = inv.state<CoreEnvironment>();
  return env ? (*env)->shell : nullptr;
}

// The instanceId argument with the two states every content command takes.
struct Common {
  // The shared pointers keep the store and the manager alive for as long as the command runs.
  std::string instance_id;
  std::shared_ptr<Store> store;
  std::shared_ptr<ContentManager> manager;
};

// The argument is read before the states, so a missing instanceId is reported ahead of a missing
// store or manager.
Result<Common> common(Invocation& inv) {
  auto instance_id = inv.arg<std::string>("instanceId");
  if (!instance_id) return instance_id.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto manager = inv.state<ContentManager>();
  if (!manager) return manager.error();
  return Common{std::move(*instance_id), std::move(*store), std::move(*manager)};
}

CommandAnswer install_like(Invocation& inv, InstallMode mode) {
  auto c = common(inv);
  if (!c) return c.error();
  auto project_id = inv.arg<std::string>("projectId");
  if (!project_id) return project_id.error();
  std::optional<std::string> version_id;
  // Only an install may name a version. For an update the argument is not even read, so a
  // versionId sent along has no effect and version_id stays empty.
  if (mode == InstallMode::Install) {
    auto given = inv.optional_arg<std::string>("versionId");
    // Two layers: the outer result tells whether reading failed, the inner optional whether a
    // version was given.
    if (!given) return given.error();
    version_id = std::move(*given);
  }
  return entries_answer(install_content(*c->store, *c->manager, shell_of(inv), {c->instance_id, *project_id, version_id, mode}));
}

}  // namespace

CommandAnswer modrinth_installed_command(Invocation& inv) {
  auto c = common(inv);
  if (!c) return c.error();
  // Passes the shared pointer itself, where the other commands pass a reference to the manager, so
  // the callee can share its ownership.
  return entries_answer(installed_with_icons(*c->store, c->manager, c->instance_id));
}

CommandAnswer modrinth_check_updates_command(Invocation& inv) {
  auto c = common(inv);
  if (!c) return c.error();
  return entries_answer(check_content_updates(*c->store, *c->manager, c->instance_id));
}

CommandAnswer modrinth_install_command(Invocation& inv) { return install_like(inv, InstallMode::Install); }

CommandAnswer modrinth_update_command(Invocation& inv) { return install_like(inv, InstallMode::Update); }

CommandAnswer modrinth_remove_command(Invocation& inv) {
  auto c = common(inv);
  if (!c) return c.error();
  auto project_id = inv.arg<std::string>("projectId");
  if (!project_id) return project_id.error();
  return entries_answer(remove_installed(*c->store, *c->manager, c->instance_id, *project_id));
}

CommandAnswer modrinth_toggle_command(Invocation& inv) {
  auto c = common(inv);
  if (!c) return c.error();
  auto project_id = inv.arg<std::string>("projectId");
  if (!project_id) return project_id.error();
  // The wanted state is given outright, not flipped from the present one, so repeating the command
  // asks for the same state again.
  auto enabled = inv.arg<bool>("enabled");
  if (!enabled) return enabled.error();
  return entries_answer(toggle_installed(*c->store, *c->manager, c->instance_id, *project_id, *enabled));
}

CommandAnswer modrinth_datapack_worlds_command(Invocation& inv) {
  // Reads its own argument and store instead of calling common, because listing worlds needs no
  // manager and should not fail for want of one.
  auto instance_id = inv.arg<std::string>("instanceId");
  if (!instance_id) return instance_id.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto folder = open_instance_folder(**store, *instance_id);
  if (!folder) return folder.error();
  auto worlds = list_worlds(*folder);
  if (!worlds) return worlds.error();
  json::OrderedJson answer = json::OrderedJson::array();
  for (const auto& name : *worlds) {
    json::OrderedJson world = json::OrderedJson::object();
    // The listed name serves as both id and label.
    world["id"] = name;
    world["name"] = name;
    answer.push_back(std::move(world));
  }
  return answer;
}

CommandAnswer modrinth_install_datapack_command(Invocation& inv) {
  auto c = common(inv);
  if (!c) return c.error();
  auto world = inv.arg<std::string>("world");
  if (!world) return world.error();
  auto project_id = inv.arg<std::string>("projectId");
  if (!project_id) return project_id.error();
  auto version_id = inv.optional_arg<std::string>("versionId");
  if (!version_id) return version_id.error();
  // The answer is not the installed list but an object holding the files result, so entries_answer
  // is not used.
  auto files = install_world_datapack(*c->store, *c->manager, shell_of(inv),
                                      {c->instance_id, *world, *project_id, *version_id});
  if (!files) return files.error();
  json::OrderedJson answer = json::OrderedJson::object();
  answer["files"] = *files;
  return answer;
}

}  // namespace velmora
