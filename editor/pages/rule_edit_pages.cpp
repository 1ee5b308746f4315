/*
 * Builds the four rule edit pages and the small read-only and caption helpers they share. The
 * basic page only shows the texts it is given and exposes its re-initialise button for the dialog
 * to connect. The accept page edits the rule's accept program list directly: each add or remove
 * changes the list, then Redraw rebuilds the tree from the rule, so row i of the tree stands for
 * list element i. The exclusion and security pages read their check boxes from the rule when built
 * and write them back only when WriteBack is called.
 */
#include "editor/pages/rule_edit_pages.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/setting_layout.h"
#include "editor/pages/executable_file_dialog.h"
#include "editor/pages/page_messages.h"
#include "editor/pages/program_icon_loader.h"
#include "editor/pages/rule_page_texts.h"
#include "editor/pages/running_program_dialog.h"
#include "editor/pages/shown_text.h"

namespace tolvan::pages {

namespace {

// The cursor is put at position 0 so a long value shows its start rather than its end.
QLineEdit* ReadOnlyLine(const std::string& text, QWidget* parent) {
  auto* line = new QLineEdit(ShownValue(text), parent);
  line->setReadOnly(true);
  line->setCursorPosition(0);
  return line;
}

QPlainTextEdit* ReadOnlyText(const std::string& text, QWidget* parent) {
  auto* box = new QPlainTextEdit(ShownValue(text), parent);
  box->setReadOnly(true);
  // No wrapping, so each line of a multi-line value stays one row; the basic page turns wrapping
  // back on for its description.
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  return box;
}

QLabel* Caption(std::string_view text, QWidget* parent) {
  auto* label = new QLabel(parent);
  SetMarkedText(label, text);
  return label;
}

QCheckBox* CheckBox(std::string_view caption, bool checked, QWidget* parent) {
  auto* box = new QCheckBox(parent);
  SetMarkedText(box, caption);
  box->setChecked(checked);
  return box;
}

}  // namespace

// ---- Basic page ----

CRuleEditTemplateDescriptionPage::CRuleEditTemplateDescriptionPage(const BasicPageTexts& texts,
                                                                   QWidget* parent)
    : QWidget(parent), texts_(texts) {
  auto* form = new QFormLayout;
  form->addRow(Caption(kBasicRuleName, this), ReadOnlyLine(texts.rule_name, this));
  form->addRow(Caption(kBasicCategory, this), ReadOnlyLine(texts.category, this));
  QPlainTextEdit* info = ReadOnlyText(texts.description, this);
  // The description alone wraps to the widget width and is capped at 70 pixels tall.
  info->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  info->setMaximumHeight(70);
  form->addRow(Caption(kBasicInfo, this), info);
  form->addRow(Caption(kBasicTarget, this), ReadOnlyLine(texts.target, this));
  form->addRow(Caption(kBasicExtensions, this), ReadOnlyLine(texts.extensions, this));
  form->addRow(Caption(kBasicPaths, this), ReadOnlyText(texts.paths, this));
  reinitialise_ = new QPushButton(ShownText(kButtonReinitialise), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(reinitialise_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form, 1);
  layout->addLayout(buttons);
}

// ---- Accept page ----

CRuleEditAcceptPage::CRuleEditAcceptPage(const CProtectRule& rule, PageMessages& messages,
                                         std::function<int(QDialog&)> run_dialog, QWidget* parent)
    : QWidget(parent), rule_(rule), messages_(messages), run_dialog_(std::move(run_dialog)) {
  programs_ = new QTreeWidget(this);
  programs_->setRootIsDecorated(false);
  programs_->setUniformRowHeights(true);
  // Extended selection lets RemoveSelected delete several rows in one command.
  programs_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  programs_->setHeaderLabels({ShownText(kColumnProgramName), ShownText(kColumnProgramPath)});
  programs_->setColumnWidth(0, 160);
  icons_ = new ProgramIconLoader(this);

  auto* add = new QPushButton(ShownText(kButtonAdd), this);
  auto* remove = new QPushButton(ShownText(kButtonDelete), this);
  auto* running = new QPushButton(ShownText(kButtonAddRunning), this);
  connect(add, &QPushButton::clicked, this, [this] { OnAddFile(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(running, &QPushButton::clicked, this, [this] { OnAddRunning(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  buttons->addWidget(running);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(programs_, 1);
  layout->addLayout(buttons);
  Redraw();
}

void CRuleEditAcceptPage::Redraw() {
  // The icon loader is reset before clear() deletes the items it was given.
  icons_->Forget();
  programs_->clear();
  std::vector<std::string> paths = GetRuleListItems(rule_, layout::kAcceptProgramList);
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(paths.size()));
  for (const std::string& path : paths) {
    QString shown = QString::fromStdString(path);
    // Column 0 shows the file name and column 1 the full path, both from the same list entry, in
    // list order.
    auto* item = new QTreeWidgetItem({QString::fromStdString(ProgramFileName(path)), shown});
    // The exact bytes too: a path that is not UTF-8 does not come back from the shown text.
    item->setData(1, Qt::UserRole, QByteArray::fromStdString(path));
    icons_->ShowIcon(item, 0, shown);
    items.push_back(item);
  }
  programs_->addTopLevelItems(items);
}

void CRuleEditAcceptPage::AddProgram(const std::string& path) {
  // An empty path is ignored and nothing is redrawn.
  if (path.empty()) return;
  GetRuleList(rule_, layout::kAcceptProgramList).Add(path, 1, 1);
  Redraw();
}

void CRuleEditAcceptPage::RemoveSelected() {
  // A command without a selection beeps, as the rule page's own do.
  if (programs_->selectedItems().isEmpty()) {
    messages_.Beep();
    return;
  }
  CWorkspaceStringList list = GetRuleList(rule_, layout::kAcceptProgramList);
  // Rows are walked from last to first so removing one never shifts a selected row still to come:
  // with rows 1 and 3 selected, element 3 goes first, then element 1.
  for (int row = programs_->topLevelItemCount() - 1; row >= 0; --row) {
    if (!programs_->topLevelItem(row)->isSelected()) continue;
    // The row still names the list element it was drawn from; a list changed meanwhile
    // is redrawn instead of losing another entry.
    if (row >= list.GetCount() ||
        list.GetAt(row) != programs_->topLevelItem(row)->data(1, Qt::UserRole).toByteArray().toStdString()) {
      break;
    }
    list.RemoveAt(row);
  }
  // Redrawn whether or not the loop stopped early, so the tree matches the list again.
  Redraw();
}

void CRuleEditAcceptPage::OnAddFile() {
  // Held in a QPointer because the run may destroy the dialog; it is then null, the selection is
  // skipped, and deleting a null QPointer does nothing.
  QPointer<QFileDialog> dialog = MakeExecutableFileDialog(this);
  int result = run_dialog_ ? run_dialog_(*dialog) : dialog->exec();
  if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    // Only the first chosen file is added, converted to UTF-8 by toStdString.
    AddProgram(dialog->selectedFiles().front().toStdString());
  }
  delete dialog;
}

void CRuleEditAcceptPage::OnAddRunning() {
  // The picker is given the rule's accept list itself; its result code is not checked, and the
  // page redraws in every case so whatever the list now holds is shown.
  CRunningProgramSelect picker(GetRuleList(rule_, layout::kAcceptProgramList), messages_,
                               SystemRunningPrograms(), this);
  if (run_dialog_) {
    run_dialog_(picker);
  } else {
    picker.exec();
  }
  Redraw();
}

// ---- Exclusion page ----

CRuleEditExclusionPage::CRuleEditExclusionPage(const CProtectRule& rule, QWidget* parent)
    : QWidget(parent), rule_(rule), read_(ReadExclusionPage(rule)) {
  exclusion_program_ = CheckBox(kAcceptExclusionProgramCaption, read_.accept_exclusion_program, this);
  service_ = CheckBox(kAcceptServiceCaption, read_.accept_service, this);
  explorer_ = CheckBox(kAcceptExplorerCaption, read_.accept_explorer, this);
  extensions_ = ReadOnlyLine(read_.extensions, this);
  paths_ = ReadOnlyText(read_.paths, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(exclusion_program_);
  layout->addWidget(service_);
  layout->addWidget(explorer_);
  layout->addWidget(Caption(kExclusionExtensions, this));
  layout->addWidget(extensions_);
  layout->addWidget(Caption(kExclusionPaths, this));
  layout->addWidget(paths_, 1);
}

ExclusionPageState CRuleEditExclusionPage::State() const {
  // Starts from the state read at construction, so the extensions and paths go back unchanged and
  // only the three check boxes come from the widgets.
  ExclusionPageState state = read_;
  state.accept_exclusion_program = exclusion_program_->isChecked();
  state.accept_service = service_->isChecked();
  state.accept_explorer = explorer_->isChecked();
  return state;
}

void CRuleEditExclusionPage::WriteBack() const { WriteExclusionPage(rule_, State()); }

// ---- Security page ----

CRuleEditSecurityPage::CRuleEditSecurityPage(const CProtectRule& rule, QWidget* parent)
    : QWidget(parent), rule_(rule) {
  // Read once here; the rule is not consulted again until WriteBack.
  SecurityPageState state = ReadSecurityPage(rule);
  deny_unlisted_ = CheckBox(kDenyUnlistedCaption, state.deny_unlisted, this);
  unload_protect_ = CheckBox(kUnloadProtectCaption, state.unload_protect, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(deny_unlisted_);
  layout->addWidget(unload_protect_);
  layout->addStretch();
}

void CRuleEditSecurityPage::WriteBack() const {
  // The braced values fill SecurityPageState in its member declaration order, so they must stay in
  // that order.
  WriteSecurityPage(rule_, {deny_unlisted_->isChecked(), unload_protect_->isChecked()});
}

}  // namespace tolvan::pages
