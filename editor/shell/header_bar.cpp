#include "editor/shell/header_bar.h"

#include <QVBoxLayout>

namespace tolvan::shell {

CHeaderBar::CHeaderBar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 14, 10);
  QFont big = title_.font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() > 0 ? big.pointSizeF() * 1.5 : 15);
  title_.setFont(big);
  layout->addWidget(&title_);
  layout->addWidget(&description_);
  setAutoFillBackground(true);
  QPalette band = palette();
  band.setColor(QPalette::Window, QColor(255, 255, 255));
  setPalette(band);
}

void CHeaderBar::SetTexts(std::string_view title, std::string_view description) {
  title_.setText(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
  description_.setText(QString::fromUtf8(description.data(), static_cast<int>(description.size())));
}

}  // namespace tolvan::shell
