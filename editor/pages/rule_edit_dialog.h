// CRuleEditDialog: "保護ルールの編集", the four pages of one rule: a tree of page names on
// the left ("基本情報", "許可プログラム", "除外", "セキュリティ"), the page on the right, OK and
// Cancel (Help shown disabled). The pages work on the live rule; the caller's transaction
// makes their changes final or undoes them. The exclusion and security check boxes are
// written back when the dialog ends, OK or Cancel (Cancel is undone by the roll-back).
//
// "ルールの初期化" runs the template runner on the rule in a transaction nested inside the
// caller's: on success the dialog ends as if OK had been pressed, and the check boxes are
// then not written back, since they show the rule as it was before.
#pragma once

#include <QDialog>
#include <functional>

#include "common/protect_rule.h"
#include "common/workspace_list_access.h"

class QStackedWidget;
class QTreeWidget;
class QCheckBox;
class QPushButton;

namespace tolvan {
class CSettingManager;
class CProtectRuleTemplateManager;
}  // namespace tolvan

namespace tolvan::pages {

class PageMessages;
class RuleTemplateRunner;
class CRuleEditAcceptPage;
class CRuleEditExclusionPage;
class CRuleEditSecurityPage;
class CRuleEditTemplateDescriptionPage;

struct RuleEditContext {
  CSettingManager& settings;
  const CProtectRuleTemplateManager& templates;
  RuleTemplateRunner& runner;
  PageMessages& messages;
  // Runs a modal dialog (the running-program picker); QDialog::exec when empty.
  std::function<int(QDialog&)> run_dialog;
};

class CRuleEditDialog : public QDialog {
  Q_OBJECT

 public:
  // `rule` is the element of `rules` (Setting::ProtectRule) being edited.
  CRuleEditDialog(const RuleEditContext& context, const CProtectRule& rule,
                  const CWorkspaceListAccess& rules, QWidget* parent = nullptr);

  void done(int result) override;

  // "ルールの初期化".
  void OnReinitialise();
  bool Reinitialised() const { return reinitialised_; }

  QTreeWidget* page_tree() const { return tree_; }
  QStackedWidget* pages() const { return stack_; }
  CRuleEditTemplateDescriptionPage* basic_page() const { return basic_; }
  CRuleEditAcceptPage* accept_page() const { return accept_; }
  CRuleEditExclusionPage* exclusion_page() const { return exclusion_; }
  CRuleEditSecurityPage* security_page() const { return security_; }
  QPushButton* help_button() const { return help_; }

 private:
  RuleEditContext context_;
  CProtectRule rule_;
  CWorkspaceListAccess rules_;
  QTreeWidget* tree_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QPushButton* help_ = nullptr;
  CRuleEditTemplateDescriptionPage* basic_ = nullptr;
  CRuleEditAcceptPage* accept_ = nullptr;
  CRuleEditExclusionPage* exclusion_ = nullptr;
  CRuleEditSecurityPage* security_ = nullptr;
  bool reinitialised_ = false;
  bool written_back_ = false;
};

}  // namespace tolvan::pages
