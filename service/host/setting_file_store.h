// SettingFileStore: the service's copy of the setting document and its file Setting.xml in
// the setting folder, for the commands GetSetting and SetSetting and for the scanner's
// starts. A replacement is saved completely or not at all.
#pragma once

#include <mutex>
#include <string>

#include "common/workspace.h"
#include "service/ui/service_parts.h"

namespace tolvan {

inline constexpr const char* kSettingFileName = "Setting.xml";

class SettingFileStore : public SettingStore {
 public:
  // `folder` ends with '/'; the file is folder + "Setting.xml".
  explicit SettingFileStore(std::string folder);

  // Loads the file; -1 (with *error) when it is missing or malformed (the document is then
  // empty).
  int Load(std::string* error);
  int ReadSetting(CWorkspaceAccess& target) override;
  int WriteSetting(CWorkspaceAccess& source) override;
  int Reload() override;
  const std::string& FilePath() const { return path_; }
  const std::string& LastError() const { return last_error_; }

 private:
  std::recursive_mutex lock_;
  std::string folder_;
  std::string path_;
  std::string last_error_;
  CWorkspace document_;
};

}  // namespace tolvan
