/*
 * Turns an instance's profile into a launch plan through a fixed run of steps, where the first one
 * that fails ends the preparation with its error. With the version cache locked, it resolves the
 * version document and from that the Java runtime, the JVM arguments, the class path and the files
 * to fetch. The files end up in one batch, so class path entries are usable only once that batch
 * has succeeded. The mod jar is written after that, under the instance's own locks. Forge and
 * NeoForge go through the same preparation first, and its plan is then passed on to be extended.
 */
#include "runtime/minecraft_client.h"

#include <optional>

#include "core/app_config.h"
#include "core/instance_folders.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/java_platform.h"
#include "runtime/cached_document.h"
#include "runtime/fabric_client.h"
#include "runtime/loader_runtime.h"
#include "runtime/official_client_files.h"
#include "runtime/official_java.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_status.h"
#include "runtime/version_metadata.h"
#include "util/json_lookup.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

using namespace std::chrono_literals;

bool is_fabric_kind(std::string_view runtime) { return runtime == "fabric" || runtime == "fabric-standalone"; }

// The values "-D" properties of the version document and the loader profile may name.
PlaceholderTable jvm_properties(const fs::path& cache, std::string_view version) {
  return {
      {"natives_directory", display_path(cache / "natives")},
      {"launcher_name", "Velmora"},
      {"launcher_version", std::string(kAppVersion)},
      {"version_name", std::string(version)},
      {"library_directory", display_path(cache / "libraries")},
      {"classpath_separator", std::string(1, platform::kClassPathSeparator)},
  };
}

// The loader profile of the kinds that have none of their own.
json::Json fixed_loader_profile() {
  // The empty array lets the shared preparation treat the kinds without a loader profile like the
  // others: it passes the later check for a library list and adds nothing to the class path.
  return json::Json{{"libraries", json::Json::array()}, {"mainClass", "net.minecraft.client.main.Main"}};
}

}  // namespace

net::ClientOptions official_client_options() {
  net::ClientOptions options;
  options.user_agent = std::string(kOfficialUserAgent);
  options.timeout = 180s;
  // A redirect answer is not followed, so a file has to come straight from the URL its document
  // names.
  options.follow_redirects = false;
  options.max_body_bytes = std::nullopt;  // each fetch sets its own limit
  return options;
}

Result<LoaderLaunchPlan> prepare_minecraft_client(const ClientPreparation& preparation) {
  const Profile& profile = preparation.profile;
  // The two flags differ for "fabric-standalone": it gets the Fabric cache, loader profile and
  // libraries, but no mod jar, no required projects and the plain guard jar. For "fabric" both are
  // true, for "vanilla" both are false.
  const bool fabric_kind = is_fabric_kind(profile.runtime);
  const bool with_mod = profile.runtime == "fabric";
  auto report = [&](const char* stage, const char* message) {
    if (preparation.report) preparation.report(LaunchProgress{profile.id, stage, message, {}, {}});
  };

  std::optional<FabricMod> mod;
  std::vector<std::string> required_ids;
  if (with_mod) {
    auto read = read_fabric_mod(preparation.release, profile.version);
    if (!read) return read.error();
    mod = std::move(*read);
    // Stays empty for kinds without the mod, so both content checks below still run, with nothing
    // on their list of required projects.
    for (const auto& project : mod->required) required_ids.push_back(project.projectId);
  }

  const fs::path instance = preparation.dataFolder / "instances" / profile.id;
  std::error_code ec;
  platform::create_private_directories(instance / "config", ec);
  if (ec) return error_from_message("Unable to prepare instance folder.");
  // Checked before the cache lock is taken and before this function downloads anything, so a
  // refusal here costs neither. The same ids are checked again just before launch.
  if (auto present = preparation.content.checkRequired(instance, required_ids); !present) return present.error();

  const net::HttpClient client(official_client_options());
  // Fabric kinds keep a separate tree, so one version can have two independent caches, for example
  // fabric-runtimes/1.21.11 and minecraft-runtimes/1.21.11, each with its own lock.
  const fs::path cache =
      preparation.dataFolder / (fabric_kind ? "fabric-runtimes" : "minecraft-runtimes") / profile.version;
  platform::create_private_directories(cache, ec);
  if (ec) return error_from_message("Unable to create Fabric cache.");
  // Kept in a local variable up to the return, so it covers every later step that reads or writes
  // the cache. It does not travel with the plan.
  auto cache_lock = take_cache_lock(cache / ".prepare.lock", "Unable to lock the Fabric cache.",
                                    "Another launcher is preparing this Fabric version. Try again when it finishes.");
  if (!cache_lock) return cache_lock.error();
  report("preparing", "Resolving Minecraft runtime versions");

  // Has to come first: the Java version, the JVM and game arguments, the libraries and the asset
  // index are all read from this document.
  auto metadata = resolve_version_metadata(cache, profile.version, client);
  if (!metadata) return metadata.error();
  auto java = prepare_official_java(preparation, *metadata, client);
  if (!java) return java.error();

  json::Json loader_profile = fixed_loader_profile();
  if (fabric_kind) {
    auto loaded = load_fabric_profile(cache, profile.version, client);
    if (!loaded) return loaded.error();
    loader_profile = std::move(*loaded);
  }

  const PlaceholderTable properties = jvm_properties(cache, profile.version);
  auto jvm = official_jvm_arguments(*metadata, properties);
  if (!jvm) return jvm.error();

  auto guard = validate_runtime_folder(preparation.release,
                                       with_mod ? "native-1.21.11/instance-guard.jar" : "loader-instance-guard.jar");
  if (!guard) return guard.error();
  // The guard jar opens the class path. Java searches entries in order, so a class in it is found
  // before one of the same name in a library or the client jar.
  std::vector<fs::path> classpath = {*guard};

  auto official = official_client_files(*metadata, cache);
  if (!official) return official.error();
  classpath.insert(classpath.end(), official->libraries.begin(), official->libraries.end());
  std::vector<net::BatchFile> batch = std::move(official->batch);
  if (official->loggingArgument) jvm->push_back(*official->loggingArgument);

  if (fabric_kind) {
    auto libraries = fabric_libraries(loader_profile, cache, client);
    if (!libraries) return libraries.error();
    for (auto& library : *libraries) {
      // The path is copied before the next line moves the whole entry into the batch; swapping the
      // two would put an empty path on the class path.
      classpath.push_back(library.path);
      batch.push_back(std::move(library));
    }
    // The loader's own JVM properties, read like the version document's.
    auto loader_jvm = official_jvm_arguments(loader_profile, properties);
    if (!loader_jvm) return loader_jvm.error();
    jvm->insert(jvm->end(), loader_jvm->begin(), loader_jvm->end());
  } else if (const json::Json* libraries = json::find_path(loader_profile, {"libraries"});
             !libraries || !libraries->is_array()) {
    return error_from_message("Missing Fabric libraries.");
  }
  // Last on the class path, after the official and Fabric libraries. The file itself is already in
  // the batch from official_client_files, which uses the same path.
  classpath.push_back(cache / "minecraft.jar");

  // Downloads the asset index on its own at this point, because the objects can only be listed
  // from its content. The objects themselves join the common batch.
  auto assets = official_asset_files(*metadata, cache, client, preparation.report, profile.id,
                                     preparation.concurrentDownloads);
  if (!assets) return assets.error();
  batch.insert(batch.end(), std::make_move_iterator(assets->objects.begin()),
               std::make_move_iterator(assets->objects.end()));
  if (auto downloaded =
          prepare_runtime_files(batch, client, preparation.report, profile.id, preparation.concurrentDownloads);
      !downloaded)
    return downloaded.error();
  // Runs after the batch because the archives are part of it. The target is the folder that the
  // natives_directory property names.
  if (auto extracted = extract_native_libraries(official->natives, cache / "natives"); !extracted)
    return extracted.error();

  if (with_mod) {
    report("dependencies", "Installing Velmora Mod dependencies");
    // Installs before checkLaunch below, which examines the instance for the same ids.
    if (auto ensured = preparation.content.ensureRequired(profile.id, mod->required); !ensured) return ensured.error();
  }

  platform::create_private_directories(instance, ec);
  if (ec) return error_from_message("Unable to prepare instance.");
  auto content_lock = preparation.content.checkLaunch(instance, required_ids);
  if (!content_lock) return content_lock.error();
  // Held until this function returns and so covers the write of the mod jar, whereas the content
  // lock is moved into the plan and lives on with it.
  auto instance_lock = acquire_instance_lock(instance);
  if (!instance_lock) return instance_lock.error();
  platform::create_private_directories(instance / "mods", ec);
  if (ec) return error_from_message("Unable to create mods folder.");
  if (with_mod)
    if (auto written = write_file_atomically(instance / "mods" / "velmora-mod.jar", mod->bytes); !written)
      return written.error();

  auto game = official_game_arguments(*metadata);
  if (!game) return game.error();

  LoaderLaunchPlan plan;
  plan.java = std::move(*java);
  plan.classpath = std::move(classpath);
  plan.assetsRoot = cache / "assets";
  plan.assetIndex = assets->index;
  plan.runtimeFolder = cache;
  // A profile without a textual mainClass leaves the name empty; no error is raised for it at this
  // step.
  plan.mainClass = json::text_at(loader_profile, {"mainClass"}) ? *json::text_at(loader_profile, {"mainClass"}) : "";
  plan.jvmArguments = std::move(*jvm);
  plan.gameArguments = std::move(*game);
  plan.contentLock = std::move(*content_lock);
  return plan;
}

Result<LoaderLaunchPlan> prepare_loader_runtime(const ClientPreparation& preparation) {
  // Comes before any folder, lock or download, so a kind that is not offered for the version
  // leaves nothing behind.
  if (auto offered = check_runtime_offered(preparation.release, preparation.profile); !offered) return offered.error();
  const std::string& runtime = preparation.profile.runtime;
  auto base = prepare_minecraft_client(preparation);
  // A failed base plan and a finished plan of the other kinds leave by the same return; only a
  // successful "forge" or "neoforge" base goes on.
  if (!base || (runtime != "forge" && runtime != "neoforge")) return base;
  return prepare_forge_loader(preparation, std::move(*base));
}

}  // namespace velmora
