/*
 * Builds and runs the rule edit dialog: a page-name tree on the left selects one of four pages
 * stacked on the right, with OK, Cancel and a disabled Help below. Every page is built on the same
 * rule. The accept page changes its list at once, while done() writes the exclusion and security
 * check boxes once, whichever way the dialog ends. OnReinitialise runs the template runner inside
 * a nested settings edit and, on success, flags the dialog as re-initialised before accepting it,
 * so done() skips that write-back.
 */
#include "editor/pages/rule_edit_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/pages/page_messages.h"
#include "editor/pages/rule_edit_pages.h"
#include "editor/pages/rule_page_texts.h"
#include "editor/pages/rule_template_runner.h"
#include "editor/pages/shown_text.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/templates/template_application.h"

namespace tolvan::pages {

CRuleEditDialog::CRuleEditDialog(const RuleEditContext& context, const CProtectRule& rule,
                                 const CWorkspaceListAccess& rules, QWidget* parent)
    : QDialog(parent), context_(context), rule_(rule), rules_(rules) {
  setWindowTitle(ShownText(kEditTitle));
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->setFixedWidth(150);
  stack_ = new QStackedWidget(this);

  basic_ = new CRuleEditTemplateDescriptionPage(ReadBasicPage(rule_, context_.templates), this);
  accept_ = new CRuleEditAcceptPage(rule_, context_.messages, context_.run_dialog, this);
  exclusion_ = new CRuleEditExclusionPage(rule_, this);
  security_ = new CRuleEditSecurityPage(rule_, this);
  // The array order sets both the tree order and the stack order, so top-level item i selects
  // stack page i; reordering must keep the two in step.
  const std::pair<std::string_view, QWidget*> pages[] = {
      {kPageBasic, basic_}, {kPageAccept, accept_}, {kPageExclusion, exclusion_},
      {kPageSecurity, security_}};
  for (const auto& [name, page] : pages) {
    new QTreeWidgetItem(tree_, {ShownText(name)});
    stack_->addWidget(page);
  }
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // A null current item leaves the shown page unchanged.
    if (item != nullptr) stack_->setCurrentIndex(tree_->indexOfTopLevelItem(item));
  });
  // Selected after the connection, so the tree highlight and the shown page (index 0) agree from
  // the start.
  tree_->setCurrentItem(tree_->topLevelItem(0));
  connect(basic_->reinitialise_button(), &QPushButton::clicked, this,
          [this] { OnReinitialise(); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                           QDialogButtonBox::Help,
                                       this);
  buttons->button(QDialogButtonBox::Ok)->setText(ShownText(kButtonOk));
  buttons->button(QDialogButtonBox::Cancel)->setText(ShownText(kButtonCancel));
  help_ = buttons->button(QDialogButtonBox::Help);
  help_->setText(ShownText(kButtonHelp));
  help_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* panes = new QHBoxLayout;
  panes->addWidget(tree_);
  panes->addWidget(stack_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panes, 1);
  layout->addWidget(buttons);
  resize(720, 460);
}

void CRuleEditDialog::done(int result) {
  // The check boxes go back to the rule however the dialog ends (a Cancel is undone by the
  // caller's roll-back); after a re-initialisation they show the old rule and are dropped.
  if (!written_back_ && !reinitialised_) {
    exclusion_->WriteBack();
    security_->WriteBack();
  }
  // Set on every call, so a later done() on the same dialog never writes the check boxes a second
  // time.
  written_back_ = true;
  QDialog::done(result);
}

void CRuleEditDialog::OnReinitialise() {
  if (!context_.messages.Ask(this, kReinitialiseTitle, kReinitialiseQuestion)) return;
  CProtectRuleEditor editor(context_.settings);  // rolls back if anything escapes
  editor.BeginEdit();
  // Each catch cancels the nested edit before warning and returns, so the rule is left as it was
  // and the dialog stays open.
  try {
    context_.runner.ReinitialiseRule(rule_, rules_, this);
  } catch (const CProtectRuleBuilderException& error) {
    editor.CancelEdit();
    // A cancel is reported like any builder error: the rule stays as it was.
    context_.messages.Warn(this, kReinitialiseErrorTitle, error.GetText());
    return;
  } catch (const std::exception&) {
    editor.CancelEdit();
    context_.messages.Warn(this, kReinitialiseErrorTitle, kTextInternalError);
    return;
  }
  context_.messages.Inform(this, kReinitialiseTitle, kReinitialised);
  // Must be set before accept(): accept() calls done(), which reads this flag and so drops the
  // check boxes that still show the rule from before the re-initialisation.
  reinitialised_ = true;
  accept();
  // The nested edit is ended only after accept() has run done().
  editor.EndEdit();
}

}  // namespace tolvan::pages
