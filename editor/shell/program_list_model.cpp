/*
 * Serves a vector of program paths to a table view as two columns: the file name taken by
 * logview::FileNameOf and the full path, with an icon from a ProgramIconLoader in the first
 * column. SetPaths replaces all rows with one model reset. The loader's iconReady signal comes
 * back through IconArrived, which asks the view to redraw the decoration of every row holding that
 * path.
 */
#include "editor/shell/program_list_model.h"

#include "editor/logview/log_entry.h"
#include "editor/pages/program_icon_loader.h"
#include "editor/shell/setting_texts.h"
#include "editor/logview/qt_text.h"

namespace tolvan::shell {

// The loader is created with the model as its QObject parent, so Qt deletes it along with the
// model.
ProgramListModel::ProgramListModel(QObject* parent)
    : QAbstractTableModel(parent), icons_(new pages::ProgramIconLoader(this)) {
  connect(icons_, &pages::ProgramIconLoader::iconReady, this, &ProgramListModel::IconArrived);
}

void ProgramListModel::IconArrived(const QString& path) {
  std::string arrived = path.toStdString();
  // Every row is scanned instead of stopping at the first match, because a path may be listed
  // twice; the test puts /usr/bin/rsync at rows 0 and 2 and expects a dataChanged for each.
  for (size_t row = 0; row < paths_.size(); ++row) {
    if (paths_[row] != arrived) continue;
    QModelIndex cell = index(static_cast<int>(row), 0);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
  }
}

void ProgramListModel::SetPaths(std::vector<std::string> paths) {
  // The reset brackets the swap so that attached views drop every index into the old vector before
  // it goes.
  beginResetModel();
  paths_ = std::move(paths);
  endResetModel();
}

int ProgramListModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat table, so any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(paths_.size());
}

int ProgramListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ProgramListModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives an empty QVariant; with five paths, row 5 does.
  if (!index.isValid() || index.row() >= static_cast<int>(paths_.size())) return {};
  const std::string& path = paths_[static_cast<size_t>(index.row())];
  // The tooltip repeats the cell text, so a path cut off by a narrow column can still be read in
  // full.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    return index.column() == 0 ? QString::fromStdString(logview::FileNameOf(path)) : QString::fromStdString(path);
  }
  if (role == Qt::DecorationRole && index.column() == 0) {
    return icons_->Icon(QString::fromStdString(path));
  }
  return {};
}

// Only horizontal display headers exist; the rows carry no numbers.
QVariant ProgramListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == 0) return Q(kColumnProgramName);
  if (section == 1) return Q(kColumnProgramPath);
  return {};
}

}  // namespace tolvan::shell
