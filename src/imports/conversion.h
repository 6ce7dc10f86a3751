#pragma once
// Converting a CurseForge pack into a Modrinth pack: the user's Modrinth release (or "exclude")
// for every mod-list entry is resolved with its required dependencies, and the pack's manifest is
// replaced by a generated Modrinth pack index that the import then installs.

#include <string>
#include <vector>

#include "core/profile.h"
#include "imports/file_rules.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::size_t kConversionReleaseLimit = 1024;
inline constexpr std::uint64_t kConvertedFileSizeLimit = 268435456;  // 256 MiB

// Checks the choices (one per mod-list entry: "exclude" or a Modrinth version id) against the
// pack in `source`, resolves them on Modrinth and, on success, replaces `source.manifest` by the
// generated index and answers the notes of the excluded mods. On failure the manifest is left as
// it was. Sends its requests one after another; call it from a task, not the window thread.
Result<std::vector<std::string>> convert_pack_to_modrinth(const std::vector<std::string>& choices, ImportSource& source,
                                                          const Profile& profile);

// The pack index entry of a release's primary file (else its first): mods/<file name>, its
// hashes (SHA-1 and SHA-512 lower-cased, as downloads compare them), its one download address,
// its size and a client-only environment.
Result<json::Json> resolve_mod_release(const json::Json& release);

}  // namespace velmora
