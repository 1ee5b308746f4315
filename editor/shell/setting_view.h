// CSettingView: the "その他の設定" page. A list of four entries (icon, bold title,
// description): the exclusion programs, the black list, the unload protection and the
// online update. Choosing one of the first three opens its dialog inside one edit
// transaction of the setting manager: OK (result 1) commits, anything else rolls back.
// The online update says that this version does not have it and changes nothing.
#pragma once

#include <QListWidget>
#include <QWidget>
#include <functional>

#include "editor/logview/editor_prompts.h"
#include "editor/settings/setting_manager.h"
#include "editor/shell/program_list_dialog.h"

namespace tolvan::shell {

class CSettingView : public QWidget {
  Q_OBJECT

 public:
  // Runs a dialog modally and returns its result (tests answer without a modal loop).
  using DialogRunner = std::function<int(QDialog& dialog)>;

  CSettingView(CSettingManager& manager, EditorPrompts& prompts, QWidget* parent = nullptr);

  void SetDialogRunner(DialogRunner runner) { runner_ = std::move(runner); }
  // The running-program picker of the exclusion dialog (the rule pages' picker unless
  // replaced).
  void SetRunningPicker(ProgramListDialog::RunningPicker picker) { picker_ = std::move(picker); }

  // The entry `number` was chosen.
  void OnEntry(int number);

  QListWidget& entries() { return entries_; }

 private:
  CSettingManager& manager_;
  EditorPrompts& prompts_;
  QListWidget entries_;
  DialogRunner runner_;
  ProgramListDialog::RunningPicker picker_;
};

}  // namespace tolvan::shell
