/*
 * Presents RuleListEntry values as a Qt list model and draws each row with a delegate. SetEntries
 * replaces the entries inside a model reset. data maps the title, description and summary roles
 * through ShownValue, the decoration role to an icon, and the tooltip to the rule name. Icons are
 * made only when asked for and cached by path in the mutable icons_, so a const data call may
 * still fill the cache. The delegate paints the styled background, then the icon and three elided
 * single-line texts, and sizeHint leaves room for those three lines.
 */
#include "editor/pages/rule_list_model.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "editor/pages/shown_text.h"
#include "editor/pages/template_icon.h"

namespace tolvan::pages {

RuleListModel::RuleListModel(QString template_folder, QObject* parent)
    : QAbstractListModel(parent), template_folder_(std::move(template_folder)) {}

void RuleListModel::SetEntries(std::vector<RuleListEntry> entries) {
  // The reset brackets the swap so attached views drop old rows and indexes before entries_
  // changes.
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int RuleListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invalid root index has rows.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QIcon RuleListModel::IconFor(const std::string& icon_path) const {
  QString key = QString::fromStdString(icon_path);
  auto known = icons_.constFind(key);
  // Cached icons are returned at once, fallback icons included, so each path is turned into an
  // icon only once.
  if (known != icons_.constEnd()) return *known;
  QIcon icon;
  QString file = TemplateIconFile(template_folder_, icon_path);
  // An empty file name skips loading. A null icon, from no file or a failed load, falls back to
  // the style's file icon.
  if (!file.isEmpty()) icon = QIcon(file);
  if (icon.isNull()) {
    icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  }
  icons_.insert(key, icon);
  return icon;
}

QVariant RuleListModel::data(const QModelIndex& index, int role) const {
  // Any row outside the entries gives an empty QVariant.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const RuleListEntry& entry = entries_[static_cast<size_t>(index.row())];
  switch (role) {
    case kTitleRole:
      // kTitleRole equals Qt::DisplayRole, so the title is also the row's plain display text.
      return ShownValue(entry.title);
    case kDescriptionRole:
      return ShownValue(entry.description);
    case kSummaryRole:
      return ShownValue(entry.summary);
    case Qt::DecorationRole:
      return IconFor(entry.icon_path);
    case Qt::ToolTipRole:
      return QString::fromStdString(entry.name);
    default:
      return {};
  }
}

void RuleItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // A copy of the option is filled for the index and then has its text and icon cleared, so
  // drawControl draws only the background and selection state, and the delegate draws the contents
  // itself.
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  base.text.clear();
  base.icon = QIcon();
  // Uses the view widget's style when there is one, otherwise the application style.
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);

  painter->save();
  const int margin = 6;
  QRect area = option.rect.adjusted(margin, margin, -margin, -margin);
  QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  QRect icon_rect(area.left(), area.top(), kIconSize, kIconSize);
  icon.paint(painter, icon_rect);
  // The text starts kIconSize plus two margins, 32 + 12 = 44 pixels, to the right of the inset
  // area's left edge.
  QRect text_rect = area.adjusted(kIconSize + margin * 2, 0, 0, 0);
  bool selected = option.state & QStyle::State_Selected;
  QColor text_colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
  QFontMetrics metrics(option.font);
  // Each line is the font height plus 2 pixels. The three texts sit at top, top + line and top + 2
  // × line.
  int line = metrics.height() + 2;
  // Each text keeps to its own line: a lone "\n" (only "\r\n" became a space) or a tab
  // in a hand-written setting is drawn as a space, not as a line over the next row.
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

  QFont bold = option.font;
  bold.setBold(true);
  painter->setFont(bold);
  painter->setPen(text_colour);
  QString title = index.data(RuleListModel::kTitleRole).toString();
  painter->drawText(QRect(text_rect.left(), text_rect.top(), text_rect.width(), line),
                    flags,
                    QFontMetrics(bold).elidedText(title, Qt::ElideRight, text_rect.width()));
  painter->setFont(option.font);
  QString description = index.data(RuleListModel::kDescriptionRole).toString();
  painter->drawText(QRect(text_rect.left(), text_rect.top() + line, text_rect.width(), line),
                    flags,
                    metrics.elidedText(description, Qt::ElideRight, text_rect.width()));
  // Unselected rows draw the summary in a fixed colour; selected rows use the highlighted text
  // colour like the other lines.
  QColor summary_colour = selected ? text_colour : QColor(0x30, 0x60, 0x90);
  painter->setPen(summary_colour);
  QString summary = index.data(RuleListModel::kSummaryRole).toString();
  painter->drawText(QRect(text_rect.left(), text_rect.top() + line * 2, text_rect.width(), line),
                    flags,
                    metrics.elidedText(summary, Qt::ElideMiddle, text_rect.width()));
  // Restores the painter's font and pen for the next row.
  painter->restore();
}

QSize RuleItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  QFontMetrics metrics(option.font);
  // Example: with a font 16 pixels high, (16 + 2) × 3 = 54 is more than the 32-pixel icon, and
  // adding 12 for the two 6-pixel margins gives a height of 66. The width is always 400.
  int height = std::max(kIconSize, (metrics.height() + 2) * 3) + 12;
  return QSize(400, height);
}

}  // namespace tolvan::pages
