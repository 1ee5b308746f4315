// The accept page's file dialog. Programs here carry no extension, so the filter
// "実行ファイル" is the execute bit: it shows folders and the regular files someone may run
// (a proxy over the dialog's file model), and "全てのファイル (*)" shows everything. The file
// must exist.
#pragma once

#include <QFileDialog>
#include <QSortFilterProxyModel>

namespace tolvan::pages {

class ExecutableFilterProxy : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetExecutablesOnly(bool only);
  bool ExecutablesOnly() const { return executables_only_; }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  bool executables_only_ = true;
};

// True for a folder, or a regular file (after links) with any execute bit.
bool ShownAsExecutable(const QFileInfo& file);

// The dialog, set up but not shown (tests drive it; OnAddFile execs it).
QFileDialog* MakeExecutableFileDialog(QWidget* parent);

}  // namespace tolvan::pages
