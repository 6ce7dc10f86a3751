#pragma once
// The installed-content commands of the front end. Each body reads its arguments from the
// invocation and takes the states "store" and "manager" (and the shell for progress events).

#include "core/dispatch.h"

namespace velmora {

// {instanceId} -> [Installed] with icons filled in.
CommandAnswer modrinth_installed_command(Invocation& inv);
// {instanceId} -> [Installed] with updateAvailable where a newer compatible release exists.
CommandAnswer modrinth_check_updates_command(Invocation& inv);
// {instanceId, projectId, versionId?} -> [Installed] after the install.
CommandAnswer modrinth_install_command(Invocation& inv);
// {instanceId, projectId} -> [Installed] after the update.
CommandAnswer modrinth_update_command(Invocation& inv);
// {instanceId, projectId} -> [Installed] after the removal.
CommandAnswer modrinth_remove_command(Invocation& inv);
// {instanceId, projectId, enabled} -> [Installed] after the change.
CommandAnswer modrinth_toggle_command(Invocation& inv);
// {instanceId} -> [{id, name}] of the instance's worlds.
CommandAnswer modrinth_datapack_worlds_command(Invocation& inv);
// {instanceId, world, projectId, versionId?} -> {files}.
CommandAnswer modrinth_install_datapack_command(Invocation& inv);

}  // namespace velmora
