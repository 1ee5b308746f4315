/*
 * A dialog that edits one program list of the setting manager, either the exclusion list or the
 * block list. The list name chooses the title and text, and only the exclusion list gets the
 * running-programs button. Adding and removing go through edit_, which is bound to the manager and
 * the list, and each change reloads the table's model from edit_.Items(). The file chooser and the
 * running picker are replaceable functions; the picker changes the list in the manager's setting
 * directly, and the table is reloaded after it. Ok ends the dialog with 1 and Cancel with 0.
 */
#include "editor/shell/program_list_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

#include "common/setting_layout.h"
#include "editor/pages/executable_file_dialog.h"
#include "editor/shell/caption_marker.h"
#include "editor/shell/setting_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

// Returns an empty string when the dialog is cancelled or nothing is selected; otherwise only the
// first selected file is used.
std::string ChooseProgramFile(QWidget* parent) {
  // The accept page's program dialog: programs have no extension here, so "実行ファイル"
  // is the execute bit.
  std::unique_ptr<QFileDialog> dialog(pages::MakeExecutableFileDialog(parent));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front().toStdString();
}

ProgramListDialog::ProgramListDialog(CSettingManager& manager, std::string_view list_name, QWidget* parent)
    : QDialog(parent), manager_(manager), list_name_(list_name), edit_(manager, list_name), chooser_(ChooseProgramFile) {
  // Any list name other than the exclusion list gets the black list's title and text.
  bool exclusion = list_name == layout::kExclusionProgramList;
  setWindowTitle(Q(exclusion ? kExclusionTitle : kBlackListTitle));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(this);
  SetMarkedText(*text, exclusion ? kExclusionText : kBlackListText);
  text->setWordWrap(true);
  layout->addWidget(text);

  list_.setModel(&model_);
  list_.setSelectionBehavior(QAbstractItemView::SelectRows);
  list_.setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_.verticalHeader()->hide();
  list_.setColumnWidth(0, 160);
  list_.horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(&list_, 1);

  auto* buttons = new QHBoxLayout();
  auto* add = new QPushButton(Q(kButtonAdd), this);
  auto* remove = new QPushButton(Q(kButtonRemove), this);
  connect(add, &QPushButton::clicked, this, &ProgramListDialog::OnAdd);
  connect(remove, &QPushButton::clicked, this, &ProgramListDialog::OnRemove);
  buttons->addWidget(add);
  buttons->addWidget(remove);
  if (exclusion) {
    running_ = new QPushButton(Q(kButtonRunning), this);
    connect(running_, &QPushButton::clicked, this, &ProgramListDialog::OnRunning);
    // Hidden until SetRunningPicker gets a non-empty picker; an empty picker hides it again.
    running_->setVisible(false);  // until a picker is given
    buttons->addWidget(running_);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // done(1) and done(0) make exec return 1 for Ok and 0 for Cancel, which callers compare against.
  connect(box, &QDialogButtonBox::accepted, this, [this] { done(1); });
  connect(box, &QDialogButtonBox::rejected, this, [this] { done(0); });
  layout->addWidget(box);
  resize(640, 420);
  // Fills the table from edit_ once the widgets exist, so the dialog opens showing the list's
  // current items.
  Reload();
}

void ProgramListDialog::SetRunningPicker(RunningPicker picker) {
  picker_ = std::move(picker);
  if (running_ != nullptr) running_->setVisible(static_cast<bool>(picker_));
}

void ProgramListDialog::Reload() { model_.SetPaths(edit_.Items()); }

void ProgramListDialog::OnAdd() {
  // With no chooser, or an empty path from a cancelled chooser, nothing is added and the table is
  // not reloaded.
  std::string path = chooser_ ? chooser_(this) : std::string();
  if (path.empty()) return;  // cancelled: nothing changed
  edit_.Add(path);
  Reload();
}

void ProgramListDialog::OnRemove() {
  std::vector<int> rows;
  // All selected rows are handed over together; the selection is cleared only when something was
  // removed, because the row numbers change after a removal.
  for (const QModelIndex& index : list_.selectionModel()->selectedRows()) rows.push_back(index.row());
  if (edit_.Remove(rows) > 0) {
    list_.clearSelection();
    Reload();
  }
}

void ProgramListDialog::OnRunning() {
  if (!picker_) return;
  // The picker works on a string list over the manager's current setting rather than through
  // edit_, and the reload afterwards shows what it changed.
  CWorkspaceStringList list(manager_.GetSetting(), list_name_);
  picker_(this, list);
  Reload();
}

CExclusionProgramSettingDialog::CExclusionProgramSettingDialog(CSettingManager& manager, QWidget* parent)
    : ProgramListDialog(manager, layout::kExclusionProgramList, parent) {}

CBlockProgramSettingDialog::CBlockProgramSettingDialog(CSettingManager& manager, QWidget* parent)
    : ProgramListDialog(manager, layout::kBlockProgramList, parent) {}

}  // namespace tolvan::shell
