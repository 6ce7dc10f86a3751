/*
 * Hands out copies of the settings, so no reference into the guarded record leaves these methods.
 * Changes go the other way through update_settings: a draft is changed, committed and only then
 * put in place of the record. The claim on client operations is a separate atomic flag and does
 * not take the settings lock.
 */
#include "core/store.h"

#include <algorithm>
#include <utility>

#include "core/settings_save.h"

namespace velmora {

Result<std::filesystem::path> Store::data_folder() const {
  auto parent = settings_path.parent_path();
  // A root path is its own parent: for "/" parent_path gives "/" again, which is refused like an
  // empty parent.
  if (parent.empty() || parent == settings_path) return error_from_message(kDataFolderMissing);
  return parent;
}

Result<Settings> Store::settings_copy() {
  auto access = settings.lock();
  if (!access) return error_from_message(kSettingsBusy);
  return clone_settings(**access);
}

std::optional<ClientOperationClaim> Store::claim_client_operation() {
  bool expected = false;
  if (!client_operation.compare_exchange_strong(expected, true)) return std::nullopt;
  return ClientOperationClaim(client_operation);
}

Result<std::optional<Profile>> Store::find_profile(std::string_view id) {
  auto access = settings.lock();
  if (!access) return error_from_message(kSettingsBusy);
  const Profile* found = velmora::find_profile((**access).profiles, id);
  if (!found) return std::optional<Profile>();
  return std::optional<Profile>(*found);
}

Status Store::update_settings(const SettingsChange& change, const SettingsCommit& commit, bool flush) {
  auto access = settings.lock();
  if (!access) return error_from_message(kSettingsBusy);
  Settings draft = clone_settings(**access);
  if (auto changed = change(draft); !changed) return changed;
  // The commit runs with the settings lock still held, and its failure returns before the draft
  // reaches memory, so memory never holds a change the commit refused.
  Status committed = commit ? commit(draft) : write_settings_file(settings_path, draft, flush);
  if (!committed) return committed;
  **access = std::move(draft);
  return {};
}

const Profile* find_profile(const std::vector<Profile>& profiles, std::string_view id) {
  auto it = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == id; });
  return it == profiles.end() ? nullptr : &*it;
}

Profile* find_profile(std::vector<Profile>& profiles, std::string_view id) {
  return const_cast<Profile*>(find_profile(std::as_const(profiles), id));
}

}  // namespace velmora
