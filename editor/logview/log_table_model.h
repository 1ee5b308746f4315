// LogTableModel: the rows of one log page for the list view (a model, so the view draws
// only what is visible): the seven columns, the kind icon by LogType, full-row texts.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <array>
#include <vector>

#include "editor/logview/log_entry.h"

namespace tolvan::logview {

class LogTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit LogTableModel(QObject* parent = nullptr);

  void SetEntries(const std::vector<LogEntry>& entries);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  static QIcon IconFor(LogIcon icon);

 private:
  struct Row {
    std::array<QString, 7> texts;
    LogIcon icon;
  };
  std::vector<Row> rows_;
};

}  // namespace tolvan::logview
