/*
 * Starts a modded game from a prepared launch plan. start_loader_client creates the folders, has
 * loader_command_line build the full Java command, empties the log, starts the process with its
 * output going there and waits for the ready marker. The command line passes the marker path to
 * the new process, so both sides must use the same path. Game arguments are filled from
 * launch_placeholders first, and any argument that cannot be used stops the start before a process
 * exists.
 */
#include "instances/loader_start.h"

#include <algorithm>

#include "platform/fs.h"
#include "platform/java_platform.h"
#include "runtime/runtime_downloads.h"
#include "runtime/runtime_status.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

fs::path instance_folder(const LoaderStart& start) { return start.dataFolder / "instances" / start.profile.id; }

}  // namespace

// These are the names a game argument may use. A template with another name keeps its "${" and is
// refused by substitute_game_arguments, so a new placeholder has to be added here.
PlaceholderTable launch_placeholders(const LoaderStart& start, const LoaderLaunchPlan& plan) {
  return {
      {"auth_player_name", start.session.name},
      {"version_name", start.profile.version},
      {"game_directory", display_path(instance_folder(start))},
      {"assets_root", display_path(plan.assetsRoot)},
      {"assets_index_name", plan.assetIndex},
      {"auth_access_token", start.session.token},
      {"auth_uuid", start.session.uuid},
      {"user_type", "msa"},
      {"user_properties", "{}"},
      {"version_type", "release"},
      {"clientid", ""},
      {"auth_xuid", ""},
  };
}

Result<std::vector<std::string>> substitute_game_arguments(const std::vector<std::string>& templates,
                                                           const PlaceholderTable& table) {
  std::vector<std::string> out;
  out.reserve(templates.size());
  for (const auto& text : templates) {
    std::string argument = substitute_placeholders(text, table);
    // The explicit length 3 keeps the leading NUL in the search set; without it the view would be
    // empty. A NUL inside an argument would cut it short, because argv entries are C strings.
    if (argument.find("${") != std::string::npos || argument.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
      return error_from_message("Unsupported game argument placeholder.");
    out.push_back(std::move(argument));
  }
  return out;
}

Result<std::vector<std::string>> loader_command_line(const LoaderStart& start, const LoaderLaunchPlan& plan,
                                                     const fs::path& marker) {
  auto game = substitute_game_arguments(plan.gameArguments, launch_placeholders(start, plan));
  if (!game) return game.error();

  std::string classpath;
  for (const auto& entry : plan.classpath) {
    const std::string text = display_path(entry);
    // Java has no escape for the separator. Where it is a colon, "/opt/my:games/a.jar" would be
    // read as the two entries "/opt/my" and "games/a.jar".
    if (text.find(platform::kClassPathSeparator) != std::string::npos)
      return error_from_message("A runtime folder contains the Java classpath separator. Move the launcher to another folder.");
    // Placed between entries only, since Java reads an empty classpath entry as the current
    // folder.
    if (!classpath.empty()) classpath += platform::kClassPathSeparator;
    classpath += text;
  }
  // Every option of the plan is checked, including those dropped below as duplicates; one refusal
  // stops the whole start.
  for (const auto& argument : plan.jvmArguments)
    if (auto safe = check_java_option(argument); !safe) return safe.error();

  const fs::path instance = instance_folder(start);
  const std::string natives = display_path(plan.runtimeFolder / "natives");
  // The JVM replaces %p with its process id, so crash logs of different runs get separate names. A
  // profile memory of 4 becomes "-Xmx4G".
  const std::vector<std::string> own = {
      "-XX:ErrorFile=" + display_path(instance / "hs_err_pid%p.log"),
      "-Xmx" + std::to_string(start.profile.memory) + "G",
      "-Dfile.encoding=UTF-8",
      "-Dvelmora.launchTarget=" + plan.mainClass,
      std::string("-Dvelmora.allowMultipleInstances=") +
          (start.settings.allowMultipleInstances ? "true" : "false"),
      "-Dvelmora.launcherReady=" + display_path(marker),
      "-Djava.library.path=" + natives,
      "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + natives,
      "-Dio.netty.native.workdir=" + natives,
      "-Dminecraft.launcher.brand=Velmora",
  };
  // An option the launcher gives itself is given once, in the launcher's place; a document's option that
  // differs from the launcher's, even for the same property, stays where the document put it.
  std::vector<std::string> line = {display_path(plan.java)};
  // Only identical text counts as a duplicate. With 4 GB set, a plan's "-Xmx4G" is dropped, while
  // "-Xmx2G" stays and comes before the launcher's "-Xmx4G"; the JVM uses the last one.
  for (const auto& argument : plan.jvmArguments)
    if (std::find(own.begin(), own.end(), argument) == own.end()) line.push_back(argument);
  line.insert(line.end(), own.begin(), own.end());
  // Java treats everything after the class name as program arguments, so all JVM options must come
  // before this line. The guard is the class Java starts; the game's own main class travels in the
  // velmora.launchTarget property.
  line.insert(line.end(), {"-cp", classpath, "eu.velmora.launcher.InstanceGuard"});
  line.insert(line.end(), game->begin(), game->end());
  // Appended as they are: unlike plan.gameArguments, these get no placeholder substitution here.
  line.insert(line.end(), plan.extraGameArguments.begin(), plan.extraGameArguments.end());
  line.insert(line.end(), {"--width", std::to_string(start.settings.gameWidth), "--height",
                           std::to_string(start.settings.gameHeight)});
  if (start.settings.gameFullscreen) line.push_back("--fullscreen");
  return line;
}

Result<RunningClient> start_loader_client(const LoaderStart& start, LoaderLaunchPlan plan, const ProgressReport& progress,
                                          ReadyWait wait) {
  const fs::path instance = instance_folder(start);
  std::error_code ec;
  // Comes first because the log, the marker and the working folder all lie in this folder.
  platform::create_private_directories(instance, ec);
  if (ec) return error_from_message("Unable to prepare instance folder.");
  const fs::path marker = ready_marker_path(instance);
  // The same path that loader_command_line gives Java for native libraries, so the folder exists
  // before the JVM starts.
  platform::create_private_directories(plan.runtimeFolder / "natives", ec);
  if (ec) return error_from_message("Unable to prepare native libraries.");

  // Built before the log is emptied, so a refused argument leaves the previous run's launcher.log
  // readable.
  auto line = loader_command_line(start, plan, marker);
  if (!line) return line.error();
  const fs::path log = instance / "launcher.log";
  if (!truncate_console_log(log)) return error_from_message("Unable to open launch log.");
  // The progress callback may be empty, and calling an empty std::function would throw.
  if (progress)
    progress(LaunchProgress{start.profile.id, "starting", "Starting " + runtime_display_name(start.profile.runtime), {}, {}});

  platform::ProcessOptions options;
  options.argv = std::move(*line);
  // Matches the game_directory placeholder, so relative paths and the game's own folder setting
  // lead to the same place.
  options.working_folder = instance;
  options.output_file = log;
  auto child = platform::start_process(options);
  if (!child) return error_from_message("Unable to start bundled Java.");
  // The process moves into shared ownership because the running client returned by the wait keeps
  // it after this function ends.
  return await_ready_marker(std::make_shared<platform::ChildProcess>(std::move(*child)), marker, start.profile.id,
                            start.session.token, wait,
                            ReadyTexts{"Unable to check Fabric launch.",
                                       "Minecraft could not start. Check this instance's launcher.log.",
                                       "Minecraft did not confirm its instance lock."});
}

}  // namespace velmora
