#include "core/running_instances.h"

#include <algorithm>
#include <filesystem>

#include "core/store.h"
#include "core/instance_folders.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// Instance folders under <data folder>/instances whose lock another holder has. Links to folders
// are skipped, so a game is only ever listed under its own folder.
void add_foreign_locks(const std::filesystem::path& instances, std::vector<std::string>& ids) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(instances, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    auto status = it->symlink_status(entry_ec);
    if (entry_ec || status.type() != std::filesystem::file_type::directory) continue;
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name)) continue;
    if (instance_lock_held(it->path())) ids.push_back(name);
  }
}

}  // namespace

bool check_running_client(Store& store, RunningClient& client) {
  if (!client.process) return false;
  auto status = client.process->try_wait();
  if (!status || !status->has_value()) return true;
  if (client.on_end) client.on_end(store, client, **status);
  return false;
}

void prune_running_clients(std::vector<RunningClient>& clients, Store& store) {
  std::erase_if(clients, [&](RunningClient& client) { return !check_running_client(store, client); });
}

Result<std::vector<std::string>> running_instance_ids(Store& store) {
  // The running-client lock is held throughout, so one call at a time prunes and classifies.
  auto clients = store.running_clients.lock();
  if (!clients) return error_from_message(kInstanceBusy);
  auto& list = **clients;
  prune_running_clients(list, store);
  std::vector<std::string> ids;
  for (const auto& client : list) ids.push_back(client.instanceId);
  auto data = store.data_folder();
  if (!data) return data.error();
  add_foreign_locks(*data / "instances", ids);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace velmora
