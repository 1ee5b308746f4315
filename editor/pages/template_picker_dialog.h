// CNewFileTypeSelectDlg: the template picker of "追加", titled "保護ルールの作成". A tree of
// the catalogue categories of the page's rule type on the left, the selected category's
// templates (name and description columns) on the right; "追加" creates a rule from the
// selected template through the template runner and stays open for more, "閉じる" closes.
#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QTreeWidget;
class QPushButton;

namespace tolvan {
class CProtectRuleTemplateManager;
}

namespace tolvan::pages {

class PageMessages;
class RuleTemplateRunner;

class CNewFileTypeSelectDlg : public QDialog {
  Q_OBJECT

 public:
  CNewFileTypeSelectDlg(const CProtectRuleTemplateManager& templates, std::string_view rule_type,
                        RuleTemplateRunner& runner, PageMessages& messages,
                        QWidget* parent = nullptr);

  // False when the catalogue has no category of this rule type: the caller then shows
  // "テンプレートが見つかりません。…" instead of the dialog.
  bool HasCategories() const;
  // The number of rules created while the dialog was open.
  int AddedCount() const { return added_; }

  // "追加": beeps without a selected template.
  void OnAdd();

  QTreeWidget* categories() const { return categories_; }
  QTreeWidget* templates() const { return templates_; }

 private:
  void FillTemplates();

  const CProtectRuleTemplateManager& catalogue_;
  RuleTemplateRunner& runner_;
  PageMessages& messages_;
  QTreeWidget* categories_ = nullptr;
  QTreeWidget* templates_ = nullptr;
  QPushButton* add_ = nullptr;
  int added_ = 0;
};

}  // namespace tolvan::pages
