/*
 * SettingFileStore keeps one in-memory document for Setting.xml, guarded by a recursive mutex.
 * Load and Reload replace the document from the file. ReadSetting copies its "Setting" part out.
 * WriteSetting copies that part in and then saves the whole text atomically. The mutex is
 * recursive because Reload holds it while calling Load, which locks it again.
 */
#include "service/host/setting_file_store.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace tolvan {

SettingFileStore::SettingFileStore(std::string folder)
    : folder_(std::move(folder)), path_(folder_ + kSettingFileName), document_("") {}

int SettingFileStore::Load(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::string text;
  // Files are read up to 64u << 20 = 67108864 bytes; a failed read or parse empties the document.
  if (platform::ReadWholeFile(path_, 64u << 20, &text, error) != 0) {
    document_.GetAccess("::").Clear();
    return -1;
  }
  if (document_.LoadUtf8Text(text) != 0) {
    if (error) *error = "cannot read " + path_ + ": " + document_.GetLastError();
    document_.GetAccess("::").Clear();
    return -1;
  }
  return 0;
}

int SettingFileStore::ReadSetting(CWorkspaceAccess& target) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  target.CopyFrom(document_.GetAccess("Setting"));
  return 0;
}

int SettingFileStore::Reload() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return Load(&last_error_);
}

int SettingFileStore::WriteSetting(CWorkspaceAccess& source) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The in-memory document takes the new setting before the save, so it keeps the new setting even
  // when the save then fails.
  document_.GetAccess("Setting").CopyFrom(source);
  std::string text = document_.SaveUtf8Text();
  // Empty text fails without touching the file. Otherwise the folder is created with mode 0755 if
  // needed, and then the file is replaced atomically.
  if (text.empty() ||
      platform::EnsureFolder(folder_, 0755, &last_error_) != 0 ||
      platform::WriteFileAtomically(path_, text, &last_error_) != 0) {
    return -1;
  }
  return 0;
}

}  // namespace tolvan
