/*
 * Open reloads the setting store, refuses to start without a ProtectRule, takes UnloadProtect from
 * GlobalOption and announces a start or a restart; Close clears both flags and announces the stop.
 */
#include "service/host/stand_in_scanner.h"

#include "common/workspace.h"
#include "service/ui/ui_broadcast_access.h"

namespace tolvan {

int StandInScanner::Open(CUIBroadcastAccess* broadcast, std::string* error) {
  // Clears open_ for the whole reload, so a failed restart leaves the scanner closed; the old
  // value picks ServiceRestart over ServiceStart.
  bool restart = open_.exchange(false);
  broadcast_ = broadcast;
  CWorkspace document("");
  CWorkspaceAccess setting = document.GetAccess("Setting");
  // Like the scanner, every start reads the file again.
  if (settings_ == nullptr || settings_->Reload() != 0 || settings_->ReadSetting(setting) != 0) {
    if (error) *error = std::string(kSettingLoadFailedText);
    return -1;
  }
  if (setting.GetChild("ProtectRule").GetChildCount() == 0) {
    if (error) *error = std::string(kNoProtectRuleText);
    return -1;
  }
  unload_protect_ = setting.GetChild("GlobalOption").GetInt("UnloadProtect", 0) != 0;
  open_ = true;
  if (broadcast_ != nullptr) {
    if (restart) {
      broadcast_->ServiceRestart();
    } else {
      broadcast_->ServiceStart();
    }
  }
  return 0;
}

void StandInScanner::Close() {
  // Only the call that clears open_ sends ServiceStop.
  if (!open_.exchange(false)) return;
  unload_protect_ = false;
  if (broadcast_ != nullptr) broadcast_->ServiceStop();
}

}  // namespace tolvan
