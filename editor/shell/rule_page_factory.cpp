#include "editor/shell/rule_page_factory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace tolvan::shell {

QWidget* CreateRulePage(std::string_view rule_type, EditorContext& /*context*/, QWidget* parent) {
  // A plain page until the rule list widget joins the build; it takes this call's place.
  auto* page = new QWidget(parent);
  page->setObjectName(QString::fromUtf8(rule_type.data(), static_cast<int>(rule_type.size())));
  auto* layout = new QVBoxLayout(page);
  auto* text = new QLabel(QStringLiteral("保護ルールの一覧（%1）").arg(page->objectName()), page);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  return page;
}

}  // namespace tolvan::shell
