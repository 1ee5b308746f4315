/*
 * Shows one check box for the unload-protection value of the global-option node. The box starts
 * from the current setting, or from the layout default when the value is absent. OK writes 1 or 0
 * between BeginEdit and EndEdit of a CProtectRuleEditor and closes with 1. Cancel closes with 0
 * and leaves the setting untouched.
 */
#include "editor/shell/anti_rootkit_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "common/setting_layout.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/shell/caption_marker.h"
#include "editor/shell/setting_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

namespace {

// The node is fetched again at each use, so the read at opening and the write at OK each go
// through the manager's current setting.
CWorkspaceAccess GlobalOption(CSettingManager& manager) {
  return manager.GetSetting().GetChild(layout::kGlobalOptionNode);
}
}  // namespace

CAntiRootkitSettingDialog::CAntiRootkitSettingDialog(CSettingManager& manager, QWidget* parent)
    : QDialog(parent), manager_(manager) {
  setWindowTitle(Q(kUnloadTitle));
  auto* layout = new QVBoxLayout(this);
  check_.setText(Q(kUnloadCheck));
  check_.setChecked(GlobalOption(manager).GetInt(layout::kGlobalUnloadProtect.name,
                                                 layout::kGlobalUnloadProtect.default_value) != 0);
  layout->addWidget(&check_);
  auto* explanation = new QLabel(this);
  // Going through SetMarkedText lets a leading %B, %L or %R in the explanation style the label.
  SetMarkedText(*explanation, kUnloadExplanation);
  explanation->setWordWrap(true);
  layout->addWidget(explanation);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(box, &QDialogButtonBox::accepted, this, &CAntiRootkitSettingDialog::OnOk);
  connect(box, &QDialogButtonBox::rejected, this, [this] { done(0); });
  layout->addWidget(box);
  resize(520, 260);
}

void CAntiRootkitSettingDialog::OnOk() {
  CProtectRuleEditor edit(manager_);
  edit.BeginEdit();
  GlobalOption(manager_).SetInt(layout::kGlobalUnloadProtect.name, check_.isChecked() ? 1 : 0);
  edit.EndEdit();
  done(1);
}

}  // namespace tolvan::shell
