#include "runtime/runtime_status.h"

#include <mutex>
#include <system_error>

namespace velmora {
namespace {

std::mutex g_runtimes_mutex;
std::filesystem::path g_runtimes;

}  // namespace

json::OrderedJson version_availability_to_json(const VersionAvailability& v) {
  json::OrderedJson runtimes = json::OrderedJson::array();
  for (const auto& r : v.runtimes) {
    json::OrderedJson entry = json::OrderedJson::object();
    entry["runtime"] = r.runtime;
    entry["ready"] = r.ready;
    entry["reason"] = r.reason;
    entry["loaderVersion"] = r.loaderVersion ? json::OrderedJson(*r.loaderVersion) : json::OrderedJson(nullptr);
    runtimes.push_back(std::move(entry));
  }
  json::OrderedJson out = json::OrderedJson::object();
  out["version"] = v.version;
  out["ready"] = v.ready;
  out["reason"] = v.reason;
  out["fabricReady"] = v.fabricReady;
  out["fabricReason"] = v.fabricReason;
  out["runtimes"] = std::move(runtimes);
  return out;
}

Status init_runtime_cache(const std::filesystem::path& data_folder) {
  auto runtimes = data_folder / "runtimes";
  std::error_code ec;
  std::filesystem::create_directories(runtimes, ec);
  if (ec) return error_from_message(ec.message());
  std::lock_guard lock(g_runtimes_mutex);
  g_runtimes = runtimes;
  return {};
}

std::filesystem::path runtimes_dir() {
  std::lock_guard lock(g_runtimes_mutex);
  return g_runtimes;
}

std::vector<VersionAvailability> runtime_status_list(const std::filesystem::path&) { return {}; }

std::string runtime_display_name(std::string_view runtime) {
  if (runtime == "native") return "Velmora Client";
  if (runtime == "fabric") return "Fabric + Velmora Mod";
  if (runtime == "fabric-standalone") return "Fabric";
  if (runtime == "forge") return "Forge";
  if (runtime == "neoforge") return "NeoForge";
  if (runtime == "vanilla") return "Vanilla";
  return "Minecraft";
}

Status check_runtime_offered(const std::filesystem::path& runtimes, const Profile& profile) {
  for (const auto& version : runtime_status_list(runtimes)) {
    if (version.version != profile.version) continue;
    for (const auto& r : version.runtimes)
      if (r.runtime == profile.runtime && r.ready) return {};
  }
  return error_from_message(runtime_display_name(profile.runtime) + " is unavailable for Minecraft " + profile.version +
                            ". Refresh the runtime list.");
}

}  // namespace velmora
