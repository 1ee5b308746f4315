/*
 * Converts a page of log entries into rows of seven QString texts and an icon kind, built once per
 * page so that data() only looks them up. SetEntries resets the model around the rebuild, so views
 * drop their old indexes. The table is flat, with no children under any row.
 */
#include "editor/logview/log_table_model.h"

#include <QApplication>
#include <QStyle>

#include "editor/logview/log_texts.h"
#include "service/log/log_record.h"
#include "editor/logview/qt_text.h"

namespace tolvan::logview {

LogTableModel::LogTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void LogTableModel::SetEntries(const std::vector<LogEntry>& entries) {
  beginResetModel();
  rows_.clear();
  rows_.reserve(entries.size());
  for (const LogEntry& entry : entries) {
    Row row;
    std::array<std::string, 7> texts = RowTexts(entry);
    for (size_t i = 0; i < texts.size(); ++i) row.texts[i] = QString::fromStdString(texts[i]);
    row.icon = IconOf(entry.Get(kLogKeyLogType));
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LogTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

// Maps the stored kind to a style icon only when a cell is drawn, so rows keep just the enum.
QIcon LogTableModel::IconFor(LogIcon icon) {
  QStyle* style = QApplication::style();
  switch (icon) {
    case LogIcon::kAllowed:
      return style->standardIcon(QStyle::SP_DialogApplyButton);
    case LogIcon::kRefusedForNow:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case LogIcon::kRefused:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case LogIcon::kSystemError:
      return style->standardIcon(QStyle::SP_ComputerIcon);
  }
  // A value outside the four cases gets an empty icon.
  return {};
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  // The tooltip repeats the cell text, so a cut-off path can still be read in full.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return row.texts[static_cast<size_t>(index.column())];
  // Only the first column, the date, carries the icon.
  if (role == Qt::DecorationRole && index.column() == 0) return IconFor(row.icon);
  // The raw kind lets callers and tests check the icon without comparing pixmaps.
  if (role == Qt::UserRole) return static_cast<int>(row.icon);
  return {};
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(kColumns.size())) {
    return {};
  }
  // The section was range-checked above, so this index is in bounds; Q decodes the UTF-8 header
  // text.
  std::string_view text = kColumns[static_cast<size_t>(section)];
  return Q(text);
}

}  // namespace tolvan::logview
