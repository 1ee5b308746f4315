// Program icons arrive from the background: the default icon first, then, once the lookup
// of the program's .desktop entry has answered, the icon that entry names; a program
// without an entry keeps an icon too.
#include "editor/pages/program_icon_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSignalSpy>
#include <QTreeWidgetItem>
#include <optional>

#include "editor/templates/template_fixture_testing.h"
#include "platform/scratch_folder_testing.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::pages {
namespace {

TEST(ProgramIconLoader, IconsArriveFromTheDesktopEntryInTheBackground) {
  tolvan::testing::OffscreenApp();
  test_support::ScratchFolder folder("program_icons");
  std::string program = folder.Path() + "/bin/editor";
  std::string icon = folder.Path() + "/editor.svg";
  ::tolvan::testing::WriteTextFile(program, "#!/bin/sh\n");
  ::tolvan::testing::WriteTextFile(
      icon, "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
            "<rect width='16' height='16' fill='#c00'/></svg>");
  ::tolvan::testing::WriteTextFile(folder.Path() + "/data/applications/editor.desktop",
                                   "[Desktop Entry]\nName=Editor\nExec=" + program +
                                       " %F\nIcon=" + icon + "\n");
  std::optional<std::string> old;
  if (const char* now = getenv("XDG_DATA_HOME")) old = now;
  setenv("XDG_DATA_HOME", (folder.Path() + "/data").c_str(), 1);

  ProgramIconLoader loader;
  QSignalSpy arrived(&loader, &ProgramIconLoader::iconReady);
  QString path = QString::fromStdString(program);
  QIcon first = loader.Icon(path);
  EXPECT_EQ(first.cacheKey(), loader.default_icon().cacheKey());
  QTreeWidgetItem row;
  loader.ShowIcon(&row, 1, path);
  QIcon none = loader.Icon(QStringLiteral("/no/such/program"));
  EXPECT_FALSE(none.isNull());
  loader.WaitIdle();
  tolvan::testing::ProcessEventsFor(50);
  EXPECT_EQ(arrived.count(), 2);
  QIcon later = loader.Icon(path);
  EXPECT_FALSE(later.isNull());
  EXPECT_NE(later.cacheKey(), loader.default_icon().cacheKey());
  EXPECT_FALSE(later.pixmap(16, 16).isNull());
  EXPECT_EQ(row.icon(1).cacheKey(), later.cacheKey());  // the waiting row got it
  EXPECT_FALSE(loader.Icon(QStringLiteral("/no/such/program")).isNull());
  EXPECT_EQ(arrived.count(), 2);  // answers are kept: no second lookup

  if (old) {
    setenv("XDG_DATA_HOME", old->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace tolvan::pages
