/*
 * Answers the front end's import and export calls. Each command parses its arguments first and
 * returns at the first bad one, then starts the work and turns the result into JSON. Inspection,
 * discovery and the CurseForge mod list go through run_blocking; importing, exporting and the
 * matching search call their work directly, while the picker asks the shell and waits. Nothing is
 * kept here between calls: the store and the core environment come from the invocation.
 */
#include "imports/commands.h"

#include <future>
#include <memory>

#include "core/core_environment.h"
#include "imports/curseforge_pack.h"
#include "imports/discovery.h"
#include "imports/import_instance.h"
#include "imports/mod_matching.h"
#include "imports/pack_export.h"
#include "imports/source_inspection.h"
#include "runtime/runtime_cache.h"

namespace velmora {
namespace {

// Stands for a run_blocking call that brought back no answer at all, as opposed to work that ran
// and reported an error of its own.
Error task_failed() { return error_from_message("Import failed: the background task ended abnormally."); }

}  // namespace

CommandAnswer inspect_import_command(Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  if (!path) return path.error();
  auto support = inv.optional_arg<std::string>("supportPath");
  if (!support) return support.error();
  // The task captures copies of both arguments, so it does not depend on the locals of this call.
  // Either step can fail inside it, and the first error becomes the task's answer.
  auto answer = run_blocking([path = *path, support = *support]() -> Result<ImportCandidate> {
    auto source = inspect_import_source(path);
    if (!source) return source.error();
    std::optional<std::filesystem::path> folder;
    if (support) folder = std::filesystem::path(*support);
    return read_pack_manifest(*source, folder);
  });
  // Two layers are unwrapped in order: the outer one says whether the task finished, the inner one
  // whether the inspection succeeded. The inner one may be read only after the outer one has been
  // checked.
  if (!answer) return task_failed();
  if (!*answer) return answer->error();
  return import_candidate_record().write(**answer);
}

CommandAnswer discover_imports_command(Invocation& inv) {
  auto client = inv.arg<std::string>("client");
  if (!client) return client.error();
  auto path = inv.optional_arg<std::string>("path");
  if (!path) return path.error();
  // A path that was not given is passed on as none, which leaves the choice of where to look to
  // discover_imports.
  auto answer = run_blocking([client = *client, path = *path] { return discover_imports(client, path); });
  if (!answer) return task_failed();
  if (!*answer) return answer->error();
  return discovered_instance_record().write_list(**answer);
}

CommandAnswer choose_import_command(Invocation& inv) {
  auto folder = inv.arg<bool>("folder");
  // This tests whether the argument could be read, not its value: {folder: false} passes here and
  // reaches the shell as false.
  if (!folder) return folder.error();
  auto env = inv.state<CoreEnvironment>();
  if (!env) return env.error();
  Shell* shell = (*env)->shell;
  if (shell == nullptr) return error_from_message(kPickerUnavailableText);
  // The chooser runs on the window thread; this task only waits for its answer.
  auto chosen = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = chosen->get_future();
  shell->choose_import_path(*folder, [chosen](Result<std::string> path) { chosen->set_value(std::move(path)); });
  Result<std::string> path = error_from_message(kPickerUnavailableText);
  try {
    path = answer.get();
  } catch (const std::future_error&) {
    // The window went away before the chooser could answer.
  }
  if (!path) return path.error();
  return json::OrderedJson(*path);
}

CommandAnswer import_instance_command(Invocation& inv) {
  ImportRequest request;
  auto path = inv.arg<std::string>("path");
  if (!path) return path.error();
  auto support = inv.optional_arg<std::string>("supportPath");
  if (!support) return support.error();
  auto conversion = inv.optional_arg<std::vector<std::string>>("conversion");
  if (!conversion) return conversion.error();
  auto profile = inv.arg_with("profile", profile_from_json);
  if (!profile) return profile.error();
  auto options = inv.arg_with("options", [](const json::Json& value) { return options_record().read(value); });
  if (!options) return options.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  // The request is filled only after all five arguments and the store have been obtained, so a bad
  // argument or a missing store ends the command before any import work begins.
  request.path = std::move(*path);
  request.supportPath = std::move(*support);
  request.conversion = std::move(*conversion);
  request.profile = std::move(*profile);
  request.options = *options;
  request.runtimes = runtimes_dir();
  // Called directly rather than through run_blocking, so the command does not return until the
  // whole import has ended, including the requests of a conversion if one was asked for.
  auto result = import_into_new_instance(request, **store);
  if (!result) return result.error();
  return settings_copy_result_to_json(*result);
}

CommandAnswer curse_conversion_command(Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  if (!path) return path.error();
  // The source is opened again from its path instead of being taken over from an earlier
  // inspect_import_command, so the two commands can be called in either order.
  auto answer = run_blocking([path = *path]() -> Result<CurseForgePack> {
    auto source = inspect_import_source(path);
    if (!source) return source.error();
    return read_curseforge_pack(*source);
  });
  if (!answer) return task_failed();
  if (!*answer) return answer->error();
  return curseforge_pack_record().write(**answer);
}

CommandAnswer curse_modrinth_matches_command(Invocation& inv) {
  auto name = inv.arg<std::string>("name");
  if (!name) return name.error();
  auto slug = inv.arg<std::string>("slug");
  if (!slug) return slug.error();
  auto minecraft = inv.arg<std::string>("minecraft");
  if (!minecraft) return minecraft.error();
  auto runtime = inv.arg<std::string>("runtime");
  if (!runtime) return runtime.error();
  auto matches = curse_modrinth_matches(*name, *slug, *minecraft, *runtime);
  if (!matches) return matches.error();
  return mod_match_record().write_list(*matches);
}

CommandAnswer export_instance_command(Invocation& inv) {
  auto instance_id = inv.arg<std::string>("instanceId");
  if (!instance_id) return instance_id.error();
  auto options = inv.arg_with("options", [](const json::Json& value) { return options_record().read(value); });
  if (!options) return options.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto result = export_instance_as_mrpack(*instance_id, *options, **store);
  if (!result) return result.error();
  return export_result_record().write(*result);
}

}  // namespace velmora
