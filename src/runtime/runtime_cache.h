#pragma once
// The runtime cache: <data>/runtimes/release-<id>/, one folder per launcher release, seeded at
// start from the embedded distribution, and the lookups on it. Every relative path read from the
// distribution's files is resolved inside its folder by validate_runtime_folder.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_lock.h"
#include "runtime/distribution.h"
#include "util/result.h"

namespace velmora {

// "release-" and the first 16 hex digits of the SHA-256 of the embedded manifest's bytes.
std::string distribution_release_id();

// Creates the release folder below <data>/runtimes and writes catalog.json, fabric-support.json
// and loader-catalog.json where their bytes differ (an existing loader catalogue that is a JSON
// object is kept), and fixes the release folder that runtimes_dir answers from then on. Once per
// process: a later call re-checks the files, then answers "Runtime cache is already initialized.".
Status init_runtime_cache(const std::filesystem::path& data_folder);

// Forgets the fixed release folder, so a test can start again on a fresh data folder.
void reset_runtime_cache_for_tests();

// Waits for <release folder>/.catalog.lock. Every write of the release folder's catalogue files
// holds it: those writes stage through one shared name each, so two launcher processes writing
// at once would otherwise rename each other's half-written staging file into place.
Result<platform::FileLock> lock_catalogue_files(const std::filesystem::path& release);

// The release folder once set up, else "runtimes" next to the executable.
std::filesystem::path runtimes_dir();

// The canonical path of an existing file or folder inside `base`. "Invalid runtime path.",
// "Missing runtime file: <relative>", "Runtime folder is missing.", "Runtime path leaves its folder."
Result<std::filesystem::path> validate_runtime_folder(const std::filesystem::path& base, std::string_view relative);

// catalog.json followed by the pinned official releases it does not list ("vanilla-<version>").
Result<ClientCatalog> read_client_catalog(const std::filesystem::path& cache);

// The build folder (canonical) and runtime.json of the native build of a version.
Result<std::pair<std::filesystem::path, Runtime>> native_client_runtime(const std::filesystem::path& cache,
                                                                          std::string_view version);
// The same with the client catalogue already read (read_client_catalog of `cache`).
Result<std::pair<std::filesystem::path, Runtime>> native_client_runtime(const std::filesystem::path& cache,
                                                                          std::string_view version,
                                                                          const Result<ClientCatalog>& catalog);

Result<Bundle> read_fabric_bundle(const std::filesystem::path& cache);
// Nothing, or why the "fabric" runtime cannot run this version.
Status check_fabric_support(const std::filesystem::path& cache, std::string_view version);
// The same with the bundle already read (read_fabric_bundle of `cache`).
Status check_fabric_support(const std::filesystem::path& cache, std::string_view version,
                            const Result<Bundle>& bundle);

// True when this release's distribution provides the runtime kind for the version. Never fails.
bool distribution_offers_runtime(const std::filesystem::path& cache, std::string_view version, std::string_view kind);

// Where official Java runtimes go: next to the release folders, or inside a fallback folder.
std::filesystem::path official_java_folder(const std::filesystem::path& cache);

}  // namespace velmora
