#include "editor/shell/rule_page_factory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

QWidget* CreateRulePage(std::string_view rule_type, EditorContext& /*context*/, QWidget* parent) {
  // A plain page until the rule list widget joins the build; it takes this call's place.
  auto* page = new QWidget(parent);
  page->setObjectName(Q(rule_type));
  auto* layout = new QVBoxLayout(page);
  auto* text = new QLabel(QStringLiteral("保護ルールの一覧（%1）").arg(page->objectName()), page);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  return page;
}

}  // namespace tolvan::shell
