#include "content/content_checks.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

Installed entry(std::string id, std::string title, bool enabled, std::string type = "mod",
                std::vector<std::string> depends = {}, std::string source = "") {
  Installed e;
  e.projectId = std::move(id);
  e.title = std::move(title);
  e.enabled = enabled;
  e.projectType = std::move(type);
  e.dependsOn = std::move(depends);
  e.sourceId = std::move(source);
  return e;
}

std::string text(const Status& status) { return status ? "" : status.error().message; }

TEST(ContentChecks, RequiredContentMustBePresentAndEnabled) {
  const std::vector<Installed> entries = {entry("api", "Fabric API", false), entry("core", "Core", true, "mod", {}, "src1"),
                                          entry("gone", "Gone but here", true)};
  const std::vector<RemovedDependency> removed = {{"gone", "", "Gone", "v", "1"}, {"x", "srcX", "Other", "v", "1"}};
  EXPECT_EQ(text(check_required_content_present(entries, removed, "gone")),
            "Gone was removed from this instance. Install it again in Mods & more before starting Velmora.");
  EXPECT_EQ(text(check_required_content_present(entries, removed, "srcX")),
            "Other was removed from this instance. Install it again in Mods & more before starting Velmora.");
  EXPECT_EQ(text(check_required_content_present(entries, removed, "api")),
            "Fabric API is disabled. Enable it in Mods & more before starting Velmora.");
  EXPECT_EQ(text(check_required_content_present(entries, removed, "src1")), "");
  EXPECT_EQ(text(check_required_content_present(entries, removed, "unknown")), "");
}

TEST(ContentChecks, EnabledModsNeedEnabledDependencies) {
  std::vector<Installed> entries = {entry("off", "Off mod", false, "mod", {"missing"}),
                                    entry("pack", "Pack", true, "modpack", {"missing"}),
                                    entry("dep", "Dep", false, "mod", {}, "alias"),
                                    entry("user", "User mod", true, "mod", {"dep"})};
  EXPECT_EQ(text(check_enabled_mod_dependencies(entries)),
            "User mod has a missing or disabled dependency. Restore it in Mods & more before starting.");
  entries[2].enabled = true;
  EXPECT_EQ(text(check_enabled_mod_dependencies(entries)), "");
  entries[3].dependsOn = {"alias"};  // a source id does not count
  EXPECT_EQ(text(check_enabled_mod_dependencies(entries)),
            "User mod has a missing or disabled dependency. Restore it in Mods & more before starting.");
}

}  // namespace
}  // namespace velmora
