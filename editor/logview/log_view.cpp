/*
 * Builds the log page widget: a row of buttons with the page header at its right, then a table
 * bound to LogTableModel. Each button reports its number to OnButton. OnButton asks LogPager to
 * move, asks the deleter to delete, or simply rereads, and then pushes the pager's entries and
 * header text into the model and the label. The first read waits until the widget is first shown,
 * and all messages and confirmations go through EditorPrompts.
 */
#include "editor/logview/log_view.h"

#include <QApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

#include "editor/logview/log_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::logview {

namespace {


struct ButtonEntry {
  int number;
  std::string_view text;
  QStyle::StandardPixmap icon;
};
// The order here is the left-to-right order on screen and also the index into buttons_; buttons
// are found by number, so 130 can come before 129.
constexpr ButtonEntry kButtons[] = {
    {kButtonRefresh, kRefresh, QStyle::SP_BrowserReload},
    {kButtonPrevious, kPrevious, QStyle::SP_ArrowBack},
    {kButtonNext, kNext, QStyle::SP_ArrowForward},
    {kButtonDelete, kDelete, QStyle::SP_TrashIcon},
};

}  // namespace

CLogView::CLogView(CLogReader& reader, CLogDeleter& deleter, EditorPrompts& prompts, QWidget* parent)
    : QWidget(parent), deleter_(deleter), prompts_(prompts), pager_(reader) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout();
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    auto* button = new QToolButton(this);
    button->setText(Q(kButtons[i].text));
    button->setIcon(style()->standardIcon(kButtons[i].icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    int number = kButtons[i].number;
    // Capturing the number by value gives each button its own constant for OnButton.
    connect(button, &QToolButton::clicked, this, [this, number] { OnButton(number); });
    bar->addWidget(button);
    buttons_[i] = button;
  }
  bar->addStretch(1);
  // The page header: right-aligned, 10 pixels from the right edge, in RGB(0, 102, 170).
  header_.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  header_.setStyleSheet(QStringLiteral("color: rgb(0, 102, 170); background: transparent;"));
  header_.setContentsMargins(0, 0, 10, 0);
  bar->addWidget(&header_);
  layout->addLayout(bar);

  list_.setModel(&model_);
  list_.setSelectionBehavior(QAbstractItemView::SelectRows);
  list_.setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_.setWordWrap(false);
  list_.verticalHeader()->hide();
  // Six pixels above the font's line height give each row a little room.
  list_.verticalHeader()->setDefaultSectionSize(list_.fontMetrics().height() + 6);
  list_.horizontalHeader()->setHighlightSections(false);
  for (size_t i = 0; i < kColumnWidths.size(); ++i) list_.setColumnWidth(static_cast<int>(i), kColumnWidths[i]);
  // The date column keeps its width unless a date and the icon would not fit in it.
  int date = list_.fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + 40;
  list_.setColumnWidth(0, std::max(kColumnWidths[0], date));
  layout->addWidget(&list_, 1);
  // Before any read the pager is empty on page 0, so the header starts as 0 - 0.
  header_.setText(Q(pager_.HeaderText()));
}

QToolButton* CLogView::button(int number) {
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    if (kButtons[i].number == number) return buttons_[i];
  }
  return nullptr;
}

void CLogView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show reads the file; showing the page again later keeps the page already
  // loaded.
  if (!shown_once_) {
    shown_once_ = true;
    ReadPage();
  }
}

void CLogView::ReadPage() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool read = pager_.Refresh();
  model_.SetEntries(pager_.entries());
  header_.setText(Q(pager_.HeaderText()));
  // The cursor is restored before the modal message, which would otherwise appear under a wait
  // cursor.
  QApplication::restoreOverrideCursor();
  if (!read) prompts_.Show(kReadErrorTitle, std::string(kReadErrorText) + pager_.error(), EditorPrompts::Icon::kStop);
}

void CLogView::OnButton(int number) {
  bool moved = true;
  switch (number) {
    case kButtonRefresh:
      break;
    case kButtonNext:
      moved = pager_.Next();
      break;
    case kButtonPrevious:
      moved = pager_.Previous();
      break;
    case kButtonDelete: {
      // Cancel returns before the reread and leaves the page as it was.
      if (!prompts_.AskOkCancel(kDeleteAskTitle, kDeleteAskText)) return;
      std::string error;
      if (deleter_.Delete(&error) != 0) {
        // A failed delete still falls through to the reread, so the page shows whatever is left.
        prompts_.Show(kDeleteErrorTitle, error, EditorPrompts::Icon::kStop);
      }
      break;
    }
    default:
      // Numbers that belong to no button are ignored, without a beep.
      return;
  }
  if (!moved) {
    prompts_.Beep();
    return;
  }
  // Next and Previous have read their page already; show it (and the others read anew).
  if (number == kButtonNext || number == kButtonPrevious) {
    model_.SetEntries(pager_.entries());
    header_.setText(Q(pager_.HeaderText()));
    // Next and Previous drop Refresh's result, so a read failure is found here through the pager's
    // error text.
    if (!pager_.error().empty()) {
      prompts_.Show(kReadErrorTitle, std::string(kReadErrorText) + pager_.error(), EditorPrompts::Icon::kStop);
    }
    return;
  }
  ReadPage();
}

}  // namespace tolvan::logview
