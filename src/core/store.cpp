#include "core/store.h"

namespace velmora {

Result<std::filesystem::path> Store::data_folder() const {
  auto parent = settings_path.parent_path();
  if (parent.empty() || parent == settings_path) return error_from_message(kDataFolderMissing);
  return parent;
}

Result<Settings> Store::settings_copy() {
  auto access = settings.lock();
  if (!access) return error_from_message(kSettingsBusy);
  return clone_settings(**access);
}

}  // namespace velmora
