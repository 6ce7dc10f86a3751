#pragma once
// The catalogue commands of the front end. Each body reads its arguments from the invocation and
// takes the managed states it needs ("manager", and "store" for the instance lookups).

#include "core/dispatch.h"

namespace velmora {

// {projectType} -> the categories of that content type.
CommandAnswer modrinth_categories_command(Invocation& inv);
// {query, projectType, instanceId, offset?, sort?, categories?, gameVersion?, loader?, environment?}
// -> SearchPage.
CommandAnswer modrinth_search_command(Invocation& inv);
// {projectId, instanceId, projectType?} -> the release choices.
CommandAnswer modrinth_versions_command(Invocation& inv);
// {projectId} -> null once the project's page was handed to the browser.
CommandAnswer modrinth_open_project_command(Invocation& inv);
// {projectId, versionId?, gameVersion?, loader?} -> one NewInstancePlan.
CommandAnswer modrinth_new_instance_plan_command(Invocation& inv);

}  // namespace velmora
