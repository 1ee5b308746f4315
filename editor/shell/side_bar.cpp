#include "editor/shell/side_bar.h"

#include <QPainter>
#include <QVBoxLayout>

#include "editor/shell/shell_texts.h"

namespace tolvan::shell {

namespace {
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
constexpr int kNoteHeight = 48;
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
  layout->setContentsMargins(6, 8, 6, kNoteHeight + 8);
  layout->setSpacing(4);
  layout->addStretch(1);
  setFixedWidth(190);
  setAutoFillBackground(true);
  QPalette shade = palette();
  shade.setColor(QPalette::Window, QColor(226, 234, 244));
  setPalette(shade);
}

void CSideBar::AddButton(const QString& text, const QIcon& icon) {
  auto* button = new CSideBarButton(text, icon, this);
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
  QRect note(6, height() - kNoteHeight - 4, width() - 12, kNoteHeight);
  painter.drawText(note, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   Q(kUnsavedLine1) + QChar('\n') + Q(kUnsavedLine2));
}

}  // namespace tolvan::shell
