/*
 * Builds the header band over a page: a bold title half again as large as the default font, a
 * description beneath it, on a white background.
 */
#include "editor/shell/header_bar.h"

#include <QVBoxLayout>
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

CHeaderBar::CHeaderBar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 10, 14, 10);
  QFont big = title_.font();
  big.setBold(true);
  // pointSizeF is not positive for a pixel-sized font, so 15 points is used then; a 10-point font
  // becomes 15.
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
  title_.setText(Q(title));
  description_.setText(Q(description));
}

}  // namespace tolvan::shell
