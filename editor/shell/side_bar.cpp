/*
 * Builds the main window's left column: checkable tool buttons stacked in page order above a
 * stretch, with room left at the bottom for the unsaved-changes note. Clicking a button makes it
 * the current page, unchecks the others, and emits PageChosen with its index. SetModified repaints
 * only when the flag actually changes, and paintEvent draws the two red lines only while it is
 * set.
 */
#include "editor/shell/side_bar.h"

#include <QPainter>
#include <algorithm>
#include <QVBoxLayout>

#include "editor/shell/shell_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

namespace {
// Height kept free at the bottom for the note; both the layout's bottom margin and the note's top
// position are derived from it.
constexpr int kNoteHeight = 44;
}  // namespace

CSideBarButton::CSideBarButton(const QString& text, const QIcon& icon, QWidget* parent) : QToolButton(parent) {
  setText(text);
  setIcon(icon);
  setIconSize(QSize(32, 32));
  setCheckable(true);
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(72);
}

CSideBar::CSideBar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  // The bottom margin of kNoteHeight + 8 keeps the buttons and stretch out of the note's area.
  layout->setContentsMargins(6, 8, 6, kNoteHeight + 8);
  layout->setSpacing(4);
  // The stretch comes first and each button is inserted before it at its page index, so buttons
  // stack at the top in the order they were added.
  layout->addStretch(1);
  setFixedWidth(200);
  setAutoFillBackground(true);
  QPalette shade = palette();
  shade.setColor(QPalette::Window, QColor(226, 234, 244));
  setPalette(shade);
}

void CSideBar::AddButton(const QString& text, const QIcon& icon) {
  auto* button = new CSideBarButton(text, icon, this);
  // The count before the push, so the first button is page 0; it is captured by value for its
  // click handler.
  int page = static_cast<int>(buttons_.size());
  auto* column = static_cast<QVBoxLayout*>(layout());
  column->insertWidget(page, button);
  buttons_.push_back(button);
  connect(button, &QToolButton::clicked, this, [this, page] {
    SetCurrent(page);
    emit PageChosen(page);
  });
}

void CSideBar::SetCurrent(int page) {
  current_ = page;
  // A checkable button toggles itself on click, so this resets every button and keeps a clicked
  // button down even if it was already checked; a page outside the range (such as -1) leaves all
  // buttons up.
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(static_cast<int>(i) == page);
}

void CSideBar::SetModified(bool modified) {
  if (modified_ == modified) return;
  modified_ = modified;
  update();
}

void CSideBar::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!modified_) return;
  QPainter painter(this);
  painter.setPen(QColor(255, 0, 0));
  QString first = Q(kUnsavedLine1);
  QString second = Q(kUnsavedLine2);
  // Each line stays one line: the font shrinks until the longer one fits the bar.
  QFont font = painter.font();
  int room = width() - 12;
  // The font may be set in pixels or in points (pixelSize() is then negative). It shrinks by 1 px
  // down to 8, or by 0.5 pt down to 6, stopping early once both lines fit in `room` (188 px at the
  // fixed width of 200); at the floor it stops even if they still do not fit.
  while (font.pixelSize() > 8 || (font.pixelSize() < 0 && font.pointSizeF() > 6)) {
    QFontMetrics metrics(font);
    if (std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second)) <= room) break;
    if (font.pixelSize() > 0) {
      font.setPixelSize(font.pixelSize() - 1);
    } else {
      font.setPointSizeF(font.pointSizeF() - 0.5);
    }
  }
  painter.setFont(font);
  int line = QFontMetrics(font).height();
  // The first line starts 48 px above the bottom edge and the second 2 px below it.
  int top = height() - kNoteHeight - 4;
  painter.drawText(QRect(6, top, room, line), Qt::AlignLeft, first);
  painter.drawText(QRect(6, top + line + 2, room, line), Qt::AlignLeft, second);
}

}  // namespace tolvan::shell
