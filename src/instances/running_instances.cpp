/*
 * Merges two views of what is running, the launcher's own client list and the locks found in the
 * instance folders, into one sorted list without repeats. Asking also prunes the shared client
 * list.
 */
#include "instances/running_instances.h"

#include <algorithm>
#include <filesystem>

#include "app/store.h"
#include "platform/file_lock.h"
#include "util/names.h"

namespace velmora {
namespace {

// Instance folders under <data folder>/instances whose lock another process holds.
void add_foreign_locks(const std::filesystem::path& instances, std::vector<std::string>& ids) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(instances, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_safe_name(name) || !it->is_directory(ec)) continue;
    auto held = platform::is_locked_by_other(it->path() / kInstanceLockName);
    // A lock query that fails counts as not held, so that folder is left out.
    if (held && *held) ids.push_back(name);
  }
}

}  // namespace

Result<std::vector<std::string>> running_instance_ids(Store& store) {
  std::vector<std::string> ids;
  {
    auto clients = store.running_clients.lock();
    if (!clients) return error_from_message(kInstanceBusy);
    auto& list = **clients;
    // Also drops entries without a process and those whose status cannot be read.
    std::erase_if(list, [](RunningClient& client) {
      if (!client.process) return true;
      auto status = client.process->try_wait();
      return !status || status->has_value();
    });
    for (const auto& client : list) ids.push_back(client.instanceId);
  }
  auto data = store.data_folder();
  if (!data) return data.error();
  add_foreign_locks(*data / "instances", ids);
  std::sort(ids.begin(), ids.end());
  // An instance may come from both sources, and unique removes only adjacent repeats, so the sort
  // must come first.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace velmora
