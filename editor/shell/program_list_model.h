// ProgramListModel: the rows of a program-path list for its view (a model, so a list of
// thousands of programs costs only the visible rows): "プログラム名" (the path after its
// last separator) and "プログラム パス", with the program's icon, looked up in the
// background for the rows shown and filled in as it arrives (the default program icon
// until then).
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <vector>

namespace tolvan::pages {
class ProgramIconLoader;
}

namespace tolvan::shell {

class ProgramListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ProgramListModel(QObject* parent = nullptr);
  void SetPaths(std::vector<std::string> paths);
  const std::vector<std::string>& paths() const { return paths_; }
  pages::ProgramIconLoader& icons() { return *icons_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void IconArrived(const QString& path);

  std::vector<std::string> paths_;
  pages::ProgramIconLoader* icons_ = nullptr;
};

}  // namespace tolvan::shell
