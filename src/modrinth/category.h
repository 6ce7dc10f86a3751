#pragma once
// A Modrinth catalogue category, as answered by `modrinth_categories`.

#include <string>

#include "util/json_record.h"

namespace velmora {

struct Category {
  std::string name;
  std::string header;
  std::string projectType;

  bool operator==(const Category&) const = default;
};

// Written with keys "name", "header", "projectType"; read from the Modrinth service's "name",
// "header", "project_type". Errors name "struct Category".
const json::Record<Category>& category_record();

}  // namespace velmora
