/*
 * Checks ProgramListModel on five paths, including a duplicate, a backslash path and an empty one.
 * It covers the name and path columns, the header texts and that the icon sits only in the name
 * column. It also checks that the first icon is the loader's default and that a finished lookup
 * sends dataChanged for exactly the two rows sharing /usr/bin/rsync.
 */
#include "editor/shell/program_list_model.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QSignalSpy>

#include "editor/pages/program_icon_loader.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::shell {
namespace {

TEST(ProgramListModelTest, NamePathAndAnIconFilledInAsItArrives) {
  tolvan::testing::OffscreenApp();
  ProgramListModel model;
  // The backslash row expects the name "tool.exe", so FileNameOf also splits on a backslash; the
  // empty path expects an empty name.
  model.SetPaths({"/usr/bin/rsync", "/opt/tool/bin/sync", "/usr/bin/rsync", "backslash\\tool.exe", ""});
  struct Row {
    const char* name;
    const char* path;
  } rows[] = {{"rsync", "/usr/bin/rsync"},
              {"sync", "/opt/tool/bin/sync"},
              {"rsync", "/usr/bin/rsync"},
              {"tool.exe", "backslash\\tool.exe"},
              {"", ""}};
  ASSERT_EQ(model.rowCount(), 5);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "プログラム名");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "プログラム パス");
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(model.index(row, 0).data().toString().toStdString(), rows[row].name) << row;
    EXPECT_EQ(model.index(row, 1).data().toString().toStdString(), rows[row].path) << row;
    EXPECT_FALSE(model.index(row, 1).data(Qt::DecorationRole).isValid()) << "the icon sits in the name column";
  }
  // Row 5 is one past the last of the five rows.
  EXPECT_FALSE(model.index(5, 0).data().isValid());

  // The default icon at once; when the lookup answers, the rows of that program redraw.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // The spy is attached before row 0's icon is asked for, so that every dataChanged from the
  // lookup is counted.
  QIcon first = model.index(0, 0).data(Qt::DecorationRole).value<QIcon>();
  EXPECT_FALSE(first.isNull());
  EXPECT_EQ(first.cacheKey(), model.icons().default_icon().cacheKey());
  model.icons().WaitIdle();
  // Polls up to 50 waits of 20 ms, about one second, until both signals are in.
  for (int i = 0; i < 50 && changed.count() < 2; ++i) changed.wait(20);
  ASSERT_EQ(changed.count(), 2) << "both rows of /usr/bin/rsync";
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 2);
  EXPECT_FALSE(model.index(2, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

}  // namespace
}  // namespace tolvan::shell
