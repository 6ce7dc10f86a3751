#pragma once
// Choosing between the two written layouts of records (see json_write.h for the rules).

#include <string>

#include "util/json_write.h"

namespace velmora::json {

enum class Layout { compact, pretty };

inline std::string dump(const OrderedJson& value, Layout layout) {
  return layout == Layout::pretty ? to_pretty(value) : to_compact(value);
}

}  // namespace velmora::json
