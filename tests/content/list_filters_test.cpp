/*
 * Runs four list filters through one table of cases, checking which items each drops and that the
 * rest keep their order. Each builder below wraps one filter as a function from strings to
 * strings: it parses the items into fresh records, lets the filter edit that list in place, and
 * writes what is left back as strings. The single test at the end calls these wrappers row by row,
 * so a new case needs only a new row.
 */
#include "content/list_filters.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

// Lists are written as "type:id" (plans and entries) or "id" and "id/source" (removed records),
// so that one table holds every filter.
Installed entry(const std::string& item) {
  // "mod:sodium" splits at index 3 into type "mod" and id "sodium". An item without a colon would
  // become both type and id, since npos + 1 wraps to 0.
  const auto colon = item.find(':');
  Installed e;
  e.projectType = item.substr(0, colon);
  e.projectId = item.substr(colon + 1);
  return e;
}

ReleasePlan plan_of(const std::vector<std::string>& items) {
  ReleasePlan plan;
  for (const auto& item : items) plan.push_back({entry(item), {}});
  return plan;
}

std::vector<std::string> entry_items(const std::vector<Installed>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.projectType + ":" + e.projectId);
  return out;
}

using Filter = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

Filter matching_plans() {
  return [](const std::vector<std::string>& items) {
    ReleasePlan plan = plan_of(items);
    drop_matching_plans(plan);
    std::vector<Installed> entries;
    for (const auto& p : plan) entries.push_back(p.entry);
    return entry_items(entries);
  };
}

Filter removed_records_for(std::vector<std::string> planned) {
  // The planned items are captured by value because the filter runs after this builder has
  // returned; the plan itself is rebuilt on each call.
  return [planned](const std::vector<std::string>& items) {
    std::vector<RemovedDependency> records;
    for (const auto& item : items) {
      const auto slash = item.find('/');
      const std::string id = item.substr(0, slash);
      // "b/a" gives id "b" and source "a". The npos check matters: without it a plain "a" would
      // get itself as source, as npos + 1 wraps to 0.
      const std::string source = slash == std::string::npos ? "" : item.substr(slash + 1);
      // The last three values are filler that the written-back strings never show.
      records.push_back({id, source, "Title " + id, "v", "1"});
    }
    drop_removed_records_for(records, plan_of(planned));
    std::vector<std::string> out;
    // An empty source is written without the slash, so a plain id comes back just as the table
    // spells it.
    for (const auto& r : records) out.push_back(r.source_id.empty() ? r.project_id : r.project_id + "/" + r.source_id);
    return out;
  };
}

Filter entry_dropped(std::string project_id) {
  return [project_id](const std::vector<std::string>& items) {
    std::vector<Installed> entries;
    for (const auto& item : items) entries.push_back(entry(item));
    drop_entry(entries, project_id);
    return entry_items(entries);
  };
}

Filter entries_in(std::set<std::string> ids) {
  return [ids](const std::vector<std::string>& items) {
    std::vector<Installed> entries;
    for (const auto& item : items) entries.push_back(entry(item));
    drop_entries_in(entries, ids);
    return entry_items(entries);
  };
}

TEST(ListFilters, KeepTheOrderOfWhatTheyKeep) {
  struct Case {
    const char* name;
    Filter filter;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"plans: a mod, a shader and a resource pack keep the two packs", matching_plans(),
       {"mod:sodium", "shader:complementary", "resourcepack:faithful"}, {"shader:complementary", "resourcepack:faithful"}},
      {"plans: modpacks, datapacks, unknown and differently cased types go", matching_plans(),
       {"resourcepack:b", "modpack:m", "datapack:d", "Shader:s", "shaders:t", "shader:a"}, {"resourcepack:b", "shader:a"}},
      {"plans: an empty plan stays empty", matching_plans(), {}, {}},
      {"records: every record of a planned project goes, repeats included", removed_records_for({"mod:a", "shader:x"}),
       {"a", "b", "x", "c", "a"}, {"b", "c"}},
      {"records: only the project id counts, not the source id", removed_records_for({"mod:a"}),
       {"b/a", "A", "a"}, {"b/a", "A"}},
      {"records: an empty plan removes nothing", removed_records_for({}), {"a", "b"}, {"a", "b"}},
      {"entry: every entry of the project goes", entry_dropped("a"),
       {"mod:a", "shader:b", "resourcepack:a", "mod:c"}, {"shader:b", "mod:c"}},
      {"entry: ids compare exactly", entry_dropped("a"), {"mod:A", "mod:a-b", "mod:b"}, {"mod:A", "mod:a-b", "mod:b"}},
      {"entries in: members of the set go, ids outside the index are ignored", entries_in({"b", "d", "zzz"}),
       {"mod:a", "mod:b", "shader:c", "mod:d", "modpack:e"}, {"mod:a", "shader:c", "modpack:e"}},
      {"entries in: an empty set changes nothing", entries_in({}), {"mod:a", "mod:b"}, {"mod:a", "mod:b"}},
  };
  // Comparing whole vectors catches a changed order as well as a missing or extra item, and EXPECT
  // lets later rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(c.filter(c.before), c.after) << c.name;
}

}  // namespace
}  // namespace velmora
