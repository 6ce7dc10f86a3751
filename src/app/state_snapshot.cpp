/*
 * Gathers the accounts, running games, settings and launch progress into the one JSON object the
 * front end polls. Fallible reads come first and return their error, so a partly filled object is
 * never answered.
 */
#include "app/state_snapshot.h"

#include "instances/recent_crashes.h"
#include "core/running_instances.h"
#include "runtime/runtime_status.h"

namespace velmora {

Result<json::OrderedJson> launcher_state(Store& store, Auth& auth) {
  // Done before active_account() is read below, so a changed account shows in this very snapshot.
  auth.reload_accounts_if_changed();
  auto running = running_instance_ids(store);
  if (!running) return running.error();
  auto settings = store.settings_copy();
  if (!settings) return settings.error();

  json::OrderedJson launching(nullptr);
  // Progress is reported only while a client operation runs; if its lock fails, launching stays
  // null.
  if (store.client_operation.load()) {
    if (auto progress = store.launch_progress.lock(); progress && **progress)
      launching = launch_progress_to_json(***progress);
  }

  json::OrderedJson versions = json::OrderedJson::array();
  for (const auto& v : runtime_status_list(runtimes_dir())) versions.push_back(version_availability_to_json(v));

  auto account = auth.active_account();
  auto data = store.data_folder();
  if (!data) return data.error();

  json::OrderedJson state = json::OrderedJson::object();
  state["settings"] = settings_to_json(*settings);
  state["versions"] = std::move(versions);
  state["account"] = account ? account_to_json(*account) : json::OrderedJson(nullptr);
  state["loginConfigured"] = auth.login_configured();
  // The first running id, or null: with a and b running, this is a and runningInstances holds
  // both.
  state["running"] = running->empty() ? json::OrderedJson(nullptr) : json::OrderedJson(running->front());
  state["runningInstances"] = *running;
  state["launching"] = std::move(launching);
  // Compared with the value at start, so switching the setting back clears the hint.
  state["restartRequired"] = settings->hardwareAcceleration != store.hardware_acceleration_at_start;
  state["dataPath"] = data->string();
  // Parsed back from text so the records nest as JSON instead of a quoted string.
  state["crashes"] = json::OrderedJson::parse(write_crash_records(recent_crash_records()));
  return state;
}

}  // namespace velmora
