/*
 * Builds the rule page widget and runs its three commands against the setting manager. The
 * constructor fills in any missing service with the page's own catalogue, runner or message boxes,
 * lays out the combo box, list and buttons, and then calls Reload. RebuildCategories refills the
 * combo box from the document's rules of this page's type and then calls RefillList, which reads
 * the rules of the chosen category into the model. Edit and delete look up each selected entry in
 * the current rule list with FindListedRule and act inside BeginEdit/EndEdit or CancelEdit, then
 * rebuild the list.
 */
#include "editor/pages/protect_rule_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "common/setting_layout.h"
#include "editor/pages/page_messages.h"
#include "editor/pages/rule_edit_dialog.h"
#include "editor/pages/rule_list_model.h"
#include "editor/pages/rule_page_texts.h"
#include "editor/pages/rule_template_runner.h"
#include "editor/pages/shown_text.h"
#include "editor/pages/template_picker_dialog.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_manager.h"

namespace tolvan::pages {

std::string_view RuleTypeOf(RuleGuard guard) {
  return guard == RuleGuard::kSystemGuard ? layout::kRuleTypeSystemGuard
                                          : layout::kRuleTypeLeakGuard;
}

CProtectRulePage::CProtectRulePage(CSettingManager& settings, RuleGuard guard, QWidget* parent)
    : CProtectRulePage(settings, guard, RulePageServices{}, parent) {}

CProtectRulePage::CProtectRulePage(CSettingManager& settings, RuleGuard guard,
                                   RulePageServices services, QWidget* parent)
    : QWidget(parent), settings_(settings), guard_(guard), services_(std::move(services)) {
  // A given catalogue is used as it is; otherwise the page owns one and loads it here.
  templates_ = services_.templates;
  if (templates_ == nullptr) {
    own_templates_ = std::make_unique<CProtectRuleTemplateManager>();
    own_templates_->Load();
    templates_ = own_templates_.get();
  }
  runner_ = services_.runner;
  if (runner_ == nullptr) {
    // The runner made here works on the page's settings and on whichever catalogue was chosen
    // above, so this step must come after the catalogue step.
    own_runner_ = MakeEditorTemplateRunner(settings_, *templates_);
    runner_ = own_runner_.get();
  }
  messages_ = services_.messages != nullptr ? services_.messages : &MessageBoxMessages();

  categories_ = new QComboBox(this);
  categories_->setMinimumWidth(240);
  auto* category_label = new QLabel(ShownText(kCategoryLabel), this);
  // Rule icons are looked up under the program folder joined with the template folder.
  model_ = new RuleListModel(QString::fromStdString(templates_->GetProgramFolder()) +
                                 QString::fromUtf8(kTemplateFolder.data(), kTemplateFolder.size()),
                             this);
  list_ = new QListView(this);
  list_->setModel(model_);
  list_->setItemDelegate(new RuleItemDelegate(list_));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // One fixed row height: the view lays out thousands of rows without asking each one.
  list_->setUniformItemSizes(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  add_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                         ShownText(kButtonAdd), this);
  edit_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                          ShownText(kButtonEdit), this);
  delete_ = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon),
                            ShownText(kButtonDelete), this);
  connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(edit_, &QPushButton::clicked, this, [this] { OnEdit(); });
  connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(list_, &QListView::doubleClicked, this, [this] { OnEdit(); });
  // Choosing another category only refills the list; the combo box itself is rebuilt only after a
  // change to the document or on Reload.
  connect(categories_, &QComboBox::currentIndexChanged, this, [this] { RefillList(); });

  auto* top = new QHBoxLayout;
  top->addWidget(category_label);
  top->addWidget(categories_);
  top->addStretch();
  top->addWidget(add_);
  top->addWidget(edit_);
  top->addWidget(delete_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  Reload();
}

CProtectRulePage::~CProtectRulePage() = default;

void CProtectRulePage::Reload() { RebuildCategories(); }

void CProtectRulePage::RebuildCategories() {
  CProtectRuleEditor editor(settings_);
  choices_ = BuildCategoryChoices(*templates_, editor.GetRuleList(), RuleTypeOf(guard_));
  // Blocks currentIndexChanged while the box is cleared and refilled, so RefillList runs once, at
  // the end, instead of once for each added item.
  QSignalBlocker quiet(categories_);
  categories_->clear();
  for (const CategoryChoice& choice : choices_) {
    categories_->addItem(QString::fromStdString(choice.title));
  }
  categories_->setCurrentIndex(0);
  RefillList();
}

void CProtectRulePage::RefillList() {
  int chosen = categories_->currentIndex();
  // Index 0 and any out-of-range index (-1 when the box is empty) give an empty category, which
  // lists every rule of the type, as the tests check; index 2 picks choices_[2].name.
  std::string category =
      chosen > 0 && chosen < static_cast<int>(choices_.size()) ? choices_[chosen].name : "";
  CProtectRuleEditor editor(settings_);
  model_->SetEntries(ReadRuleList(editor.GetRuleList(), RuleTypeOf(guard_), category));
}

int CProtectRulePage::RunDialog(QDialog& dialog) {
  // A run_dialog given by a test replaces exec, so the dialogs can be driven without a modal loop.
  return services_.run_dialog ? services_.run_dialog(dialog) : dialog.exec();
}

void CProtectRulePage::OnAdd() {
  CNewFileTypeSelectDlg picker(*templates_, RuleTypeOf(guard_), *runner_, *messages_, this);
  // With no category for this rule type, the picker is never shown; only a warning is.
  if (!picker.HasCategories()) {
    messages_->Warn(this, kErrorTitle, kNoTemplates);
    return;
  }
  RunDialog(picker);
  // Rebuilt even when the picker closed with Rejected, since rules are added while it is open;
  // only a positive AddedCount signals a change.
  RebuildCategories();
  if (picker.AddedCount() > 0) emit settingsChanged();
}

void CProtectRulePage::OnEdit() {
  QModelIndexList rows = list_->selectionModel()->selectedRows();
  // No selected row, or more than one, only beeps.
  if (rows.size() != 1) {
    messages_->Beep();
    return;
  }
  const RuleListEntry& entry = model_->Entries()[static_cast<size_t>(rows.front().row())];
  CProtectRuleEditor editor(settings_);
  // The entry is matched against the current rule list; -1 means the rule is no longer where the
  // list saw it, for instance after a change since the last refill, and nothing is edited.
  int position = FindListedRule(editor.GetRuleList(), entry);
  if (position < 0) {
    messages_->Beep();
    return;
  }
  // The transaction opens before the dialog, so that the changes the dialog makes while open can
  // be kept by EndEdit or undone by CancelEdit.
  editor.BeginEdit();
  CProtectRule rule(editor.GetRuleList().GetItem(position));
  int result;
  {
    RuleEditContext context{settings_, *templates_, *runner_, *messages_, services_.run_dialog};
    CRuleEditDialog dialog(context, rule, editor.GetRuleList(), this);
    result = RunDialog(dialog);
    // Ends the dialog if the runner left it open, so that its pages write back once.
    dialog.done(result);
  }
  // Only Accepted keeps the changes, refills the list and signals a change; any other result rolls
  // them all back.
  if (result == QDialog::Accepted) {
    editor.EndEdit();
    RefillList();
    emit settingsChanged();
  } else {
    editor.CancelEdit();
  }
}

void CProtectRulePage::OnDelete() {
  QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    messages_->Beep();
    return;
  }
  // The question is asked only when something is selected.
  if (!messages_->Ask(this, kDeleteTitle, kDeleteQuestion)) return;
  // Positions of the selected rules that are still where the list saw them, removed from
  // the last to the first so that each removal leaves the others' positions alone.
  CProtectRuleEditor editor(settings_);
  std::vector<int> positions;
  for (const QModelIndex& row : rows) {
    int position = FindListedRule(editor.GetRuleList(),
                                  model_->Entries()[static_cast<size_t>(row.row())]);
    // Rules that no longer match are skipped without a message.
    if (position >= 0) positions.push_back(position);
  }
  std::sort(positions.begin(), positions.end());
  // Sorting and removing duplicates means no position is removed twice; e.g. positions 6, 0, 4
  // become 0, 4, 6 and are removed as 6, 4, 0.
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  editor.BeginEdit();
  for (auto at = positions.rbegin(); at != positions.rend(); ++at) {
    editor.GetRuleList().RemoveItem(*at);
  }
  editor.EndEdit();
  // The combo box is rebuilt as well, since a category may have lost its last rule.
  RebuildCategories();
  // Signalled only if some rule was actually removed.
  if (!positions.empty()) emit settingsChanged();
}

}  // namespace tolvan::pages
