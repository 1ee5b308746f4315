/*
 * Sets a label's text. It first strips one leading two-character marker and applies that marker's
 * style, then turns "\r\n" into "\n".
 */
#include "editor/shell/caption_marker.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

namespace tolvan::shell {

void SetMarkedText(QLabel& label, std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  QFont font = label.font();
  // Only one marker is recognised, so "%B%R" shows as bold "%R…".
  if (shown.startsWith(QStringLiteral("%B"))) {
    font.setBold(true);
    shown.remove(0, 2);
  } else if (shown.startsWith(QStringLiteral("%L"))) {
    font.setBold(true);
    // A font sized in pixels has a pointSizeF of -1 and gets 14 points. Otherwise the size grows
    // by 1.4, for example 10 becomes 14.
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 1.4 : 14);
    shown.remove(0, 2);
  } else if (shown.startsWith(QStringLiteral("%R"))) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label.setPalette(palette);
    shown.remove(0, 2);
  }
  label.setFont(font);
  label.setText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

}  // namespace tolvan::shell
