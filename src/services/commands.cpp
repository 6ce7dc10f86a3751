#include "services/commands.h"

#include "core/core_environment.h"
#include "core/store.h"
#include "platform/detached_start.h"
#include "services/update_install.h"
#include "services/update_check.h"
#include "services/update_download.h"
#include "services/updater.h"

namespace velmora {
namespace {

CommandAnswer answer_of(const Result<UpdateState>& state) {
  if (!state) return state.error();
  return update_state_json(*state);
}

}  // namespace

CommandAnswer get_update_state_command(Invocation& inv) {
  auto updater = inv.state<Updater>();
  if (!updater) return updater.error();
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

CommandAnswer install_update_command(Invocation& inv) {
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  auto updater = inv.state<Updater>();
  if (!updater) return updater.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  InstallRequest request{(*env)->shell, (*updater)->content_operation_running, &platform::start_detached_with_pidfd,
                         &schedule_launcher_exit};
  if (auto started = start_update_install(**updater, **store, request); !started) return started.error();
  return json::OrderedJson(nullptr);
}

}  // namespace velmora
