#pragma once
// Recording the content files an import copied into a new instance as local entries of its index.

#include <filesystem>

#include "util/result.h"

namespace velmora {

// Builds a new index from mods, resourcepacks and shaderpacks (in that order, each in listing
// order) and saves it over any existing one. Links, folders and unsafe names are skipped; when a
// name is present both plain and with ".disabled", only the first listed becomes an entry (the
// other stays unmanaged), and at most 256 files are recorded, so the index always loads again.
Status index_imported_files(const std::filesystem::path& instance_folder);

}  // namespace velmora
