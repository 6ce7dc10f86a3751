#pragma once
// Reading the object list of an asset index ({"objects": {"<name>": {"hash": ..., "size": ...}}})
// straight from its text, without a tree of the whole document: an index lists thousands of
// objects and is read before every launch of a native instance.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace velmora {

// One object of the list as written: its "hash" when that is a text and its "size" when that is
// an integer of at least zero; both missing when the object's entry is no JSON object.
struct AssetObject {
  std::optional<std::string> hash;
  std::optional<std::uint64_t> size;
};

// The index's objects by name, in name order; of a name or member given twice the last one counts,
// as when the document is read whole. Nothing when the document is no object or its "objects" is
// missing or no object; the parser's text when the text is no JSON.
Result<std::optional<std::map<std::string, AssetObject>>> read_asset_objects(std::string_view text);

}  // namespace velmora
