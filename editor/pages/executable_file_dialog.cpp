/*
 * Builds Qt's own file dialog whose first name filter hides files with no execute bit. It does
 * this through a proxy model that reads QFileSystemModel's file info. Choosing a filter switches
 * the proxy on or off, and only a real change refilters.
 */
#include "editor/pages/executable_file_dialog.h"

#include <QFileSystemModel>

#include "editor/pages/rule_page_texts.h"
#include "editor/pages/shown_text.h"

namespace tolvan::pages {

bool ShownAsExecutable(const QFileInfo& file) {
  // Folders always pass so the user can still browse into them; anything else that is not a file
  // is hidden.
  if (file.isDir()) return true;
  if (!file.isFile()) return false;
  QFile::Permissions bits = file.permissions();
  // Any one of the owner, group or other execute bits is enough.
  return (bits & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) != 0;
}

void ExecutableFilterProxy::SetExecutablesOnly(bool only) {
  if (only == executables_only_) return;
  executables_only_ = only;
  invalidateFilter();
}

bool ExecutableFilterProxy::filterAcceptsRow(int row, const QModelIndex& parent) const {
  if (!executables_only_) return true;
  auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
  // Without a file system model underneath, nothing is filtered.
  if (files == nullptr) return true;
  return ShownAsExecutable(files->fileInfo(files->index(row, 0, parent)));
}

QFileDialog* MakeExecutableFileDialog(QWidget* parent) {
  auto* dialog = new QFileDialog(parent);
  // The proxy filter needs Qt's own dialog; a desktop's native one cannot take it.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The pattern * lets every name through and leaves the choice to the proxy.
  QString executables = ShownText(kFilterExecutables) + QStringLiteral(" (*)");
  QString all = ShownText(kFilterAllFiles);
  dialog->setNameFilters({executables, all});
  auto* proxy = new ExecutableFilterProxy(dialog);
  dialog->setProxyModel(proxy);
  QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                   [proxy, executables](const QString& filter) {
                     // The filter text is compared whole, so it must match the string built above
                     // exactly.
                     proxy->SetExecutablesOnly(filter == executables);
                   });
  return dialog;
}

}  // namespace tolvan::pages
