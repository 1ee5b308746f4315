/*
 * Turns UTF-8 texts into what Qt widgets show. ShownText decodes the text and turns "\r\n" into
 * "\n". ShownValue goes further and cuts each line longer than kLongestShownLine, adding "…".
 * SetMarkedText strips a leading "%B", "%L" or "%R" before setting the text, then applies that
 * marker as a bold font, a larger bold font or red text.
 */
#include "editor/pages/shown_text.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPalette>

namespace tolvan::pages {

namespace {

// Takes a leading marker off `text`; 'B', 'L', 'R' or 0.
char TakeMarker(std::string_view& text) {
  // Only these three letters count; "%X" and a lone "%" are left in the text.
  if (text.size() >= 2 && text[0] == '%' &&
      (text[1] == 'B' || text[1] == 'L' || text[1] == 'R')) {
    char marker = text[1];
    text.remove_prefix(2);
    return marker;
  }
  return 0;
}

template <typename Widget>
void ApplyMarker(Widget* widget, char marker) {
  if (marker == 'R') {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    palette.setColor(QPalette::ButtonText, QColor(255, 0, 0));
    widget->setPalette(palette);
  } else if (marker == 'B' || marker == 'L') {
    QFont font = widget->font();
    font.setBold(true);
    // "%L" is bold at 1.2 times the current point size.
    if (marker == 'L') font.setPointSizeF(font.pointSizeF() * 1.2);
    widget->setFont(font);
  }
}

}  // namespace

QString ShownText(std::string_view text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QString ShownValue(std::string_view text) {
  QString shown = ShownText(text);
  // Within the limit the whole text is returned unscanned. A longer text made of short lines goes
  // through the loop and comes out unchanged.
  if (shown.size() <= kLongestShownLine) return shown;
  QString cut;
  qsizetype start = 0;
  // `<=` runs one more pass after a trailing "\n", so the empty last line keeps that break in the
  // result.
  while (start <= shown.size()) {
    qsizetype end = shown.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = shown.size();
    if (start > 0) cut += QLatin1Char('\n');
    if (end - start <= kLongestShownLine) {
      cut += QStringView(shown).mid(start, end - start);
    } else {
      qsizetype keep = kLongestShownLine;
      // A character outside the basic plane is never split in half.
      if (shown.at(start + keep - 1).isHighSurrogate()) --keep;
      cut += QStringView(shown).mid(start, keep);
      cut += QChar(0x2026);
    }
    start = end + 1;
  }
  return cut;
}

void SetMarkedText(QLabel* label, std::string_view text) {
  char marker = TakeMarker(text);
  label->setText(ShownText(text));
  ApplyMarker(label, marker);
}

void SetMarkedText(QAbstractButton* button, std::string_view text) {
  char marker = TakeMarker(text);
  button->setText(ShownText(text));
  ApplyMarker(button, marker);
}

}  // namespace tolvan::pages
