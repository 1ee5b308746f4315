// CAntiRootkitSettingDialog: the unload-protection switch of "その他の設定". The check box
// shows Setting::GlobalOption::UnloadProtect at opening; OK writes it (0 or 1) in a nested
// edit and ends with 1, Cancel ends with 0 and writes nothing.
#pragma once

#include <QCheckBox>
#include <QDialog>

#include "editor/settings/setting_manager.h"

namespace tolvan::shell {

class CAntiRootkitSettingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAntiRootkitSettingDialog(CSettingManager& manager, QWidget* parent = nullptr);

  QCheckBox& check() { return check_; }
  void OnOk();

 private:
  CSettingManager& manager_;
  QCheckBox check_;
};

}  // namespace tolvan::shell
