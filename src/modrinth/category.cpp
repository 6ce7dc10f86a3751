/*
 * Describes a category's JSON form in one field table, built on the first call and shared by both
 * text writers, so a change to the table changes single and list output alike.
 */
#include "modrinth/category.h"

#include "util/json_write.h"

namespace velmora {

const json::Record<Category>& category_record() {
  static const json::Record<Category> record("Category", {
      json::field("name", &Category::name),
      json::field("header", &Category::header),
      json::field("projectType", &Category::project_type).also_read_as("project_type"),
  });
  return record;
}

std::string write_category(const Category& category) { return json::to_compact(category_record().write(category)); }

std::string write_category_list(const std::vector<Category>& categories) {
  return json::to_compact(category_record().write_list(categories));
}

}  // namespace velmora
