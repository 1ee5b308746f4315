// ProgramListModel: the rows of a program-path list for its view (a model, so a list of
// thousands of programs costs only the visible rows): "プログラム名" (the path after its
// last separator) and "プログラム パス", with a program icon.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

namespace tolvan::shell {

class ProgramListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ProgramListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void SetPaths(std::vector<std::string> paths);
  const std::vector<std::string>& paths() const { return paths_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<std::string> paths_;
};

}  // namespace tolvan::shell
