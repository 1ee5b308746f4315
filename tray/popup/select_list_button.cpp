/*
 * Paints the answer list and turns pointer and key input into a highlight and a choice. Highlight
 * changes the highlighted index, cursor and paint, and Choose records the index and emits Chosen.
 * A mouse choice needs press and release on the same item, remembered in pressed_ in between. Keys
 * move highlighted_, and Space chooses it. ItemAt, painting and sizeHint all use kItemHeight, so
 * they agree on where each item is.
 */
#include "tray/popup/select_list_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tolvan::popup {
namespace {

const QColor kHighlighted(0x00, 0x66, 0xAA);
const QColor kPlain(0x80, 0x80, 0x80);

}  // namespace

CSelectListButton::CSelectListButton(QWidget* parent) : QWidget(parent) {
  // Mouse tracking gives move events with no button held, which hover highlighting needs;
  // StrongFocus lets both Tab and clicks focus the list.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void CSelectListButton::AddItem(const QString& title, const QString& description,
                                const QIcon& icon) {
  items_.push_back({title, description, icon});
  updateGeometry();
  update();
}

QSize CSelectListButton::sizeHint() const {
  // Wide enough for the longest line of any item.
  QFont bold = font();
  bold.setPixelSize(12);
  bold.setBold(true);
  QFont normal = font();
  normal.setPixelSize(12);
  int widest = 0;
  for (const Item& item : items_) {
    widest = std::max(widest, QFontMetrics(bold).horizontalAdvance(item.title));
    for (const QString& line : item.description.split(QStringLiteral("\r\n"))) {
      widest = std::max(widest, QFontMetrics(normal).horizontalAdvance(line));
    }
  }
  // Width is 55 (text start) + widest line + 12, but at least 380; a widest line of 400 gives 467.
  // Height is 60 per item plus 1 for the bottom frame line: 241 for four items, and 61 for an
  // empty list.
  return QSize(std::max(380, 55 + widest + 12), kItemHeight * std::max(1, ItemCount()) + 1);
}

QSize CSelectListButton::minimumSizeHint() const { return sizeHint(); }

int CSelectListButton::ItemAt(int y) const {
  // Any y outside [0, 60 × count) maps to -1; with four items, 239 maps to 3 and 240 to -1.
  if (y < 0 || y >= kItemHeight * ItemCount()) return -1;
  return y / kItemHeight;
}

void CSelectListButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(QPen(kPlain, 1));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  // Dividers go between items only: three lines, at y 60, 120 and 180.
  for (int i = 1; i < ItemCount(); ++i) {
    painter.drawLine(0, kItemHeight * i, width() - 1, kItemHeight * i);
  }
  QFont bold = font();
  bold.setPixelSize(12);
  bold.setBold(true);
  QFont normal = font();
  normal.setPixelSize(12);
  normal.setBold(false);
  for (int i = 0; i < ItemCount(); ++i) {
    const Item& item = items_[static_cast<size_t>(i)];
    int top = kItemHeight * i;
    item.icon.paint(&painter, QRect(10, top + 15, 32, 32));
    painter.setPen(i == highlighted_ ? kHighlighted : kPlain);
    painter.setFont(bold);
    QFontMetrics bold_metrics(bold);
    painter.drawText(55, top + 8 + bold_metrics.ascent(), item.title);
    painter.setFont(normal);
    QFontMetrics metrics(normal);
    QStringList lines = item.description.split(QStringLiteral("\r\n"));
    // Only two description lines are drawn, though sizeHint measures every line.
    for (int line = 0; line < 2 && line < lines.size(); ++line) {
      painter.drawText(55, top + 26 + 15 * line + metrics.ascent(), lines[line]);
    }
    if (i == highlighted_ && hasFocus()) {
      painter.setPen(QPen(kHighlighted, 1, Qt::DotLine));
      painter.drawRect(QRect(2, top + 2, width() - 5, kItemHeight - 4));
    }
  }
}

void CSelectListButton::Highlight(int item) {
  // Moving within the same item returns here, so it causes no repaint or cursor change.
  if (item == highlighted_) return;
  highlighted_ = item;
  setCursor(item >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void CSelectListButton::Choose(int item) {
  chosen_ = item;
  emit Chosen(item);
}

void CSelectListButton::mouseMoveEvent(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  Highlight(rect().contains(at) ? ItemAt(at.y()) : -1);
}

void CSelectListButton::leaveEvent(QEvent*) { Highlight(-1); }

void CSelectListButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPoint at = event->position().toPoint();
  // Other buttons are ignored, and a press outside the list records -1, which no release can
  // choose.
  pressed_ = rect().contains(at) ? ItemAt(at.y()) : -1;
}

void CSelectListButton::mouseReleaseEvent(QMouseEvent* event) {
  // buttons() lists buttons still held after this release; returning keeps pressed_ for a later
  // release.
  if (event->buttons() != Qt::NoButton) return;  // both buttons must be up
  QPoint at = event->position().toPoint();
  int pressed = pressed_;
  pressed_ = -1;
  // pressed_ is reset before the check, so a single press can never choose twice.
  if (pressed >= 0 && rect().contains(at) && ItemAt(at.y()) == pressed) Choose(pressed);
}

void CSelectListButton::focusInEvent(QFocusEvent* event) {
  // The first focus highlights item 0, so Space has something to choose.
  if (highlighted_ < 0 && ItemCount() > 0) Highlight(0);
  QWidget::focusInEvent(event);
  update();
}

void CSelectListButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Right:
      // From -1, Down goes to 0, and from the last item it stays there.
      Highlight(std::min(ItemCount() - 1, std::max(0, highlighted_ + 1)));
      return;
    case Qt::Key_Up:
    case Qt::Key_Left:
      Highlight(std::max(0, highlighted_ - 1));
      return;
    case Qt::Key_Space:
      if (highlighted_ >= 0) Choose(highlighted_);
      return;
    default:
      // Other keys go to QWidget, which passes them on to the parent, so the dialog still sees
      // Escape and Return.
      QWidget::keyPressEvent(event);
  }
}

}  // namespace tolvan::popup
