// The exclusion-program and black-list dialogs of "その他の設定": the list of the global
// program list (name and path columns), "追加" (a file dialog: executables, or every
// file), "削除" (the selected rows) and, for the exclusion list, "実行中のプログラムを追加"
// (the running-program picker, when the build has one). Each change is a nested edit;
// OK ends the dialog with 1 so that the page commits its transaction, Cancel with 0 so
// that it rolls every change back.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <functional>
#include <string>

#include "editor/settings/setting_manager.h"
#include "editor/shell/program_list_edit.h"
#include "editor/shell/program_list_model.h"

namespace tolvan::shell {

class ProgramListDialog : public QDialog {
  Q_OBJECT

 public:
  // Chooses a program file; empty when the person cancelled.
  using FileChooser = std::function<std::string(QWidget* parent)>;
  // Adds running programs to the list (the running-program picker); null: no picker.
  using RunningPicker = std::function<void(QWidget* parent, const CWorkspaceStringList& list)>;

  // `list_name`: the exclusion list or the black list.
  ProgramListDialog(CSettingManager& manager, std::string_view list_name, QWidget* parent = nullptr);

  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  void SetRunningPicker(RunningPicker picker);

  void OnAdd();
  void OnRemove();
  void OnRunning();

  QTableView& list() { return list_; }
  ProgramListModel& model() { return model_; }
  QPushButton* running_button() { return running_; }

 private:
  void Reload();

  CSettingManager& manager_;
  std::string list_name_;
  ProgramListEdit edit_;
  ProgramListModel model_;
  QTableView list_;
  QPushButton* running_ = nullptr;
  FileChooser chooser_;
  RunningPicker picker_;
};

class CExclusionProgramSettingDialog : public ProgramListDialog {
 public:
  explicit CExclusionProgramSettingDialog(CSettingManager& manager, QWidget* parent = nullptr);
};

class CBlockProgramSettingDialog : public ProgramListDialog {
 public:
  explicit CBlockProgramSettingDialog(CSettingManager& manager, QWidget* parent = nullptr);
};

// The file dialog of "追加" (the accept page's): "実行ファイル" lists files with an execute
// bit (and folders), "全てのファイル" every file; the file must exist. Empty when cancelled.
std::string ChooseProgramFile(QWidget* parent);

}  // namespace tolvan::shell
