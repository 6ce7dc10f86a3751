#pragma once
// A Modrinth catalogue category, as answered by `modrinth_categories`.

#include <string>
#include <vector>

#include "util/json_record.h"

namespace velmora {

struct Category {
  std::string name;
  std::string header;
  std::string project_type;

  bool operator==(const Category&) const = default;
};

// Written with keys "name", "header", "projectType"; the type is read from "projectType" or from
// the Modrinth service's "project_type" (an object with both fails). Errors name "struct Category".
const json::Record<Category>& category_record();

// The compact JSON text of one category, or of a list of them.
std::string write_category(const Category& category);
std::string write_category_list(const std::vector<Category>& categories);

}  // namespace velmora
