#include "modrinth/category.h"

namespace velmora {

const json::Record<Category>& category_record() {
  static const json::Record<Category> record("Category", {
      json::field("name", &Category::name),
      json::field("header", &Category::header),
      json::field("projectType", &Category::projectType).read_as("project_type"),
  });
  return record;
}

}  // namespace velmora
