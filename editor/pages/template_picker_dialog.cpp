/*
 * A dialog that picks a template and creates a rule from it. The constructor lists only the
 * catalogue's categories whose rule type matches `rule_type`, and each row stores the category's
 * index in the catalogue. Changing the current category calls FillTemplates, which rebuilds the
 * right-hand list from that category's templates, each row storing its template name. "追加" or a
 * double click calls OnAdd, which hands that name to `runner_.CreateRule` and reports the outcome
 * through `messages_`. The dialog stays open after each add and counts successful adds in
 * `added_`.
 */
#include "editor/pages/template_picker_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/setting_layout.h"
#include "editor/pages/page_messages.h"
#include "editor/pages/rule_page_texts.h"
#include "editor/pages/rule_template_runner.h"
#include "editor/pages/shown_text.h"
#include "editor/pages/template_icon.h"
#include "editor/templates/category_info.h"
#include "editor/templates/template_application.h"

namespace tolvan::pages {

namespace {
// Rows store the catalogue index, not the row number, because skipped categories make the two
// differ.
constexpr int kCategoryIndexRole = Qt::UserRole + 1;
constexpr int kTemplateNameRole = Qt::UserRole + 2;
}  // namespace

CNewFileTypeSelectDlg::CNewFileTypeSelectDlg(const CProtectRuleTemplateManager& templates,
                                             std::string_view rule_type,
                                             RuleTemplateRunner& runner, PageMessages& messages,
                                             QWidget* parent)
    : QDialog(parent), catalogue_(templates), runner_(runner), messages_(messages) {
  setWindowTitle(ShownText(kPickerTitle));
  categories_ = new QTreeWidget(this);
  categories_->setHeaderHidden(true);
  categories_->setRootIsDecorated(false);
  categories_->setMaximumWidth(220);
  templates_ = new QTreeWidget(this);
  templates_->setRootIsDecorated(false);
  templates_->setHeaderLabels({ShownText(kPickerColumnName), ShownText(kPickerColumnInfo)});
  templates_->setColumnWidth(0, kPickerColumnNameWidth);
  templates_->setColumnWidth(1, kPickerColumnInfoWidth);
  templates_->setIconSize(QSize(16, 16));

  QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
  CWorkspaceListAccess list = catalogue_.GetCategoryList();
  int count = list.GetChildCount();
  for (int i = 0; i < count; ++i) {
    CCategoryInfo category(list.GetItem(i));
    // Categories of another rule type are skipped.
    if (category.GetRuleType() != rule_type) continue;
    auto* item = new QTreeWidgetItem(categories_, {QString::fromStdString(category.GetTitle())});
    item->setIcon(0, folder);
    item->setData(0, kCategoryIndexRole, i);
  }
  // Connected before the first category is made current at the end of the constructor, so its
  // templates are already filled when the dialog opens.
  connect(categories_, &QTreeWidget::currentItemChanged, this, [this] { FillTemplates(); });
  connect(templates_, &QTreeWidget::itemDoubleClicked, this, [this] { OnAdd(); });

  auto* buttons = new QDialogButtonBox(this);
  add_ = buttons->addButton(ShownText(kButtonAdd), QDialogButtonBox::AcceptRole);
  QPushButton* close = buttons->addButton(ShownText(kButtonClose), QDialogButtonBox::RejectRole);
  // As the default button, "追加" also answers Enter.
  add_->setDefault(true);
  // "追加" keeps the dialog open; only "閉じる" (or Escape) ends it.
  connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  auto* panes = new QHBoxLayout;
  panes->addWidget(categories_);
  panes->addWidget(templates_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panes, 1);
  layout->addWidget(buttons);
  resize(900, 420);
  // With no matching category both lists stay empty; HasCategories lets the caller see that.
  if (categories_->topLevelItemCount() > 0) {
    categories_->setCurrentItem(categories_->topLevelItem(0));
  }
}

bool CNewFileTypeSelectDlg::HasCategories() const {
  return categories_->topLevelItemCount() > 0;
}

void CNewFileTypeSelectDlg::FillTemplates() {
  // Clearing first means every early return leaves an empty list rather than the previous
  // category's templates.
  templates_->clear();
  QTreeWidgetItem* current = categories_->currentItem();
  if (current == nullptr) return;
  int index = current->data(0, kCategoryIndexRole).toInt();
  CWorkspaceListAccess list;
  try {
    list = catalogue_.GetTemplateList(index);
  } catch (const std::exception&) {
    return;  // the catalogue is read-only; an index it no longer has lists nothing
  }
  // The template folder under the program folder; TemplateIconFile expects it to end with '/'.
  QString folder = QString::fromStdString(catalogue_.GetProgramFolder()) +
                   QString::fromUtf8(kTemplateFolder.data(), kTemplateFolder.size());
  QIcon fallback = style()->standardIcon(QStyle::SP_FileIcon);
  int count = list.GetChildCount();
  QList<QTreeWidgetItem*> items;
  for (int i = 0; i < count; ++i) {
    CProtectRule rule(list.GetItem(i));
    // Line breaks in the info text become spaces so each template stays on a single row.
    auto* item = new QTreeWidgetItem({QString::fromStdString(GetRuleText(rule, layout::kTitle)),
                                      ShownText(GetRuleText(rule, layout::kInfo))
                                          .replace(QLatin1Char('\n'), QLatin1Char(' '))});
    QString icon_file = TemplateIconFile(folder, GetRuleText(rule, layout::kIconPath));
    // A template without a usable icon file gets the standard file icon.
    item->setIcon(0, icon_file.isEmpty() ? fallback : QIcon(icon_file));
    item->setData(0, kTemplateNameRole, QString::fromStdString(GetRuleText(rule, layout::kName)));
    items.push_back(item);
  }
  // All rows are added in one call after they are built.
  templates_->addTopLevelItems(items);
}

void CNewFileTypeSelectDlg::OnAdd() {
  QTreeWidgetItem* chosen = templates_->currentItem();
  // A current item can exist without being selected, so both are checked before adding.
  if (chosen == nullptr || !chosen->isSelected()) {
    messages_.Beep();
    return;
  }
  std::string name = chosen->data(0, kTemplateNameRole).toString().toStdString();
  try {
    // The dialog is passed as the parent for anything CreateRule shows.
    runner_.CreateRule(name, this);
  } catch (const CProtectRuleBuilderException& error) {
    // A cancel is an error too: its text ("中断しました。") says the rule was not added.
    messages_.Warn(this, kErrorTitle, error.GetText());
    return;
  } catch (const std::exception&) {
    // Any other exception is reported only with the general internal-error text.
    messages_.Warn(this, kErrorTitle, kTextInternalError);
    return;
  }
  // Only rules that were really created are counted.
  ++added_;
  messages_.Inform(this, kRuleAddedTitle, kRuleAdded);
}

}  // namespace tolvan::pages
