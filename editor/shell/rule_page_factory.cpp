/*
 * Builds the rule page for a rule type: a CProtectRulePage over the context's settings, with the
 * context's templates as its services. The page's settingsChanged signal is relayed to the
 * caller's callback.
 */
#include "editor/shell/rule_page_factory.h"

#include "common/setting_layout.h"
#include "editor/pages/protect_rule_page.h"

namespace tolvan::shell {

QWidget* CreateRulePage(std::string_view rule_type, EditorContext& context, QWidget* parent,
                        std::function<void()> changed) {
  pages::RulePageServices services;
  services.templates = &context.templates;
  // Any rule_type other than kRuleTypeSystemGuard gets the leak-guard page.
  auto guard = rule_type == layout::kRuleTypeSystemGuard ? pages::RuleGuard::kSystemGuard
                                                         : pages::RuleGuard::kLeakGuard;
  auto* page = new pages::CProtectRulePage(context.settings, guard, std::move(services), parent);
  // The QString is built from data and size because a string_view need not end in a null
  // character.
  page->setObjectName(QString::fromUtf8(rule_type.data(), static_cast<int>(rule_type.size())));
  // The page is the connection's context and the lambda owns the callback, so both live exactly as
  // long as the page; an empty callback is skipped.
  QObject::connect(page, &pages::CProtectRulePage::settingsChanged, page,
                   [changed = std::move(changed)] {
                     if (changed) changed();
                   });
  return page;
}

}  // namespace tolvan::shell
