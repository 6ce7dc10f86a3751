#pragma once
// The import commands of the front end that read sources (inspection, discovery of other
// launchers' instances and the file picker), the CurseForge conversion's mod list and matching
// search, and the export of an instance as a Modrinth pack.

#include "core/dispatch.h"

namespace velmora {

// {path, supportPath?} -> ImportCandidate.
CommandAnswer inspect_import_command(Invocation& inv);
// {client, path?} -> DiscoveredInstance[].
CommandAnswer discover_imports_command(Invocation& inv);
// {folder} -> the chosen path, "" when the chooser was cancelled.
CommandAnswer choose_import_command(Invocation& inv);
// {path, supportPath?, conversion?, profile, options} -> SettingsCopyResult: a new instance made
// from the source.
CommandAnswer import_instance_command(Invocation& inv);
// {path} -> CurseForgePack: a CurseForge pack's mod list, Minecraft version and runtime kind.
CommandAnswer curse_conversion_command(Invocation& inv);
// {name, slug, minecraft, runtime} -> ModMatch[]: Modrinth releases proposed for one mod-list entry.
CommandAnswer curse_modrinth_matches_command(Invocation& inv);
// {instanceId, options} -> ExportResult: the instance written out as a Modrinth pack.
CommandAnswer export_instance_command(Invocation& inv);

}  // namespace velmora
