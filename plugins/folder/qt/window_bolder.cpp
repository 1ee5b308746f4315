/*
 * Walks every QLabel under the dialog, nested ones included, and restyles only those whose text
 * starts with "%" and one of B, L or R; any other "%" start is left as written. Since the marker
 * is stripped, a second call passes the label by.
 */
#include "plugins/folder/qt/window_bolder.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace tolvan::haldor {

void ApplyCaptionMarkers(QWidget* dialog) {
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    QString text = label->text();
    // The size check keeps text[1] in range.
    if (text.size() < 2 || text[0] != QLatin1Char('%')) continue;
    QChar kind = text[1];
    if (kind != QLatin1Char('B') && kind != QLatin1Char('L') && kind != QLatin1Char('R')) {
      continue;
    }
    label->setText(text.mid(2));
    if (kind == QLatin1Char('R')) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
      label->setPalette(palette);
      // A red caption keeps its font unchanged.
      continue;
    }
    QFont font = label->font();
    font.setBold(true);
    // A pixel size replaces the label's point size.
    font.setPixelSize(kind == QLatin1Char('B') ? 12 : 14);
    label->setFont(font);
  }
}

}  // namespace tolvan::haldor
