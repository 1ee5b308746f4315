// The popup on a HiDPI screen: at twice the scale its answer items, texts and icons are
// twice as large on the screen (in device pixels) and stay sharp, while its layout in
// logical pixels is the same. The scale of a Qt program is fixed when it starts, so each
// scale is measured by a child run of this test program; the run at 2x also redraws
// docs/images/popup_file_2x.png.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/scratch_folder_testing.h"
#include "tray/popup/fake_popup_facts.h"
#include "tray/popup/popup_window.h"
#include "tray/popup/select_list_button.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::popup {
namespace {

bool White(QRgb pixel) { return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240; }

// Rows [first, last] of `image` within columns [left, right) and rows [top, bottom) that
// hold anything but white; {-1, -1} when none.
std::pair<int, int> InkRows(const QImage& image, int left, int right, int top, int bottom) {
  int first = -1, last = -1;
  for (int y = top; y < bottom && y < image.height(); ++y) {
    for (int x = left; x < right && x < image.width(); ++x) {
      if (!White(image.pixel(x, y))) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return {first, last};
}

// The child: shows a file-rule popup at the scale its environment gives and writes what it
// measured, "name value" per line, to $TOLVAN_SCALE_OUT.
TEST(PopupScale, DISABLED_MeasureAtTheEnvironmentsScale) {
  const char* out = std::getenv("TOLVAN_SCALE_OUT");
  ASSERT_NE(out, nullptr) << "run by PopupScale.ItemsTextsAndIconsGrowWithTheScale";
  testing::OffscreenApp();
  testing::UseCjkFont();
  std::deque<std::function<void()>> posted;
  CPopupThread thread([&](std::function<void()> task) { posted.push_back(std::move(task)); });
  // A real date form, so that the picture changes only when the window does.
  struct Facts : FakePopupFacts {
    std::string LocalTimeText(std::time_t) override { return "2026/12/12 09:30:00"; }
  } facts;
  facts.targets["/home/sato/文書/見積書_2026.odt"] = {true, false, 48213, 1765500000};
  facts.programs["/usr/bin/thunderbird"] = {"Thunderbird メール", "Mozilla"};
  PopupWindow window(thread, facts);
  CCommandPacket alert("AlertBroadcast");
  CWorkspaceAccess attached = alert.GetAttached();
  attached.GetChild("TargetInfo").SetString("TargetPath", "/home/sato/文書/見積書_2026.odt");
  attached.GetChild("ProcessInfo").SetString("ProcessPath", "/usr/bin/thunderbird");
  CWorkspaceAccess description = attached.GetChild("ProtectRule").GetChild("EditInfo").GetChild("Description");
  description.SetString("Title", "[フォルダ] 社内文書");
  description.SetString("Info", "社内文書フォルダのファイルを、許可されていないプログラムから保護します。");
  thread.ShowAlert(alert, [](int, int) {}, 1, false);
  while (!posted.empty()) {
    auto task = std::move(posted.front());
    posted.pop_front();
    task();
  }
  testing::ProcessEventsFor(200);
  CPopupDialog* dialog = window.dialog();
  ASSERT_NE(dialog, nullptr);
  dialog->adjustSize();
  testing::ProcessEventsFor(100);

  CSelectListButton* list = dialog->answer_list();
  QPixmap picture = list->grab();
  QImage image = picture.toImage();
  const double dpr = picture.devicePixelRatio();
  std::map<std::string, double> measured;
  measured["dpr"] = dpr;
  measured["list_logical_height"] = list->height();
  measured["list_device_height"] = image.height();
  // The line between the first two items: the first solid row left of the icons (the
  // focus frame is dotted).
  measured["separator_row"] = -1;
  for (int y = static_cast<int>(8 * dpr); y < image.height(); ++y) {
    bool solid = true;
    for (int x = static_cast<int>(3 * dpr); x < static_cast<int>(9 * dpr); ++x) solid = solid && !White(image.pixel(x, y));
    if (solid) {
      measured["separator_row"] = y;
      break;
    }
  }
  // The first item's title (bold, from y 8) and its icon (32 px at x 10, y 15).
  auto title = InkRows(image, static_cast<int>(55 * dpr), image.width() - static_cast<int>(4 * dpr),
                       static_cast<int>(2 * dpr), static_cast<int>(24 * dpr));
  measured["title_ink_height"] = title.second - title.first + 1;
  auto icon = InkRows(image, static_cast<int>(10 * dpr), static_cast<int>(42 * dpr),
                      static_cast<int>(10 * dpr), static_cast<int>(55 * dpr));
  measured["icon_ink_height"] = icon.second - icon.first + 1;
  // The heading's 32-pixel icon is drawn from a pixmap of the screen's resolution.
  double icon_pixmap = 0;
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    QPixmap shown = label->pixmap();
    if (!shown.isNull() && label->width() == 32) icon_pixmap = std::max<double>(icon_pixmap, shown.width());
  }
  measured["label_icon_pixmap_width"] = icon_pixmap;
  std::ofstream lines(out);
  for (const auto& [name, value] : measured) lines << name << " " << value << "\n";

  if (const char* shot = std::getenv("TOLVAN_SCALE_SHOT")) {
    QPixmap whole = dialog->grab();
    ASSERT_TRUE(whole.save(QString::fromLocal8Bit(shot), "PNG")) << shot;
  }
  thread.CloseAndWaitIdle();
}

// Runs the child at `scale`; what it measured.
std::map<std::string, double> MeasureAt(const std::string& scale, const std::string& shot = {}) {
  test_support::ScratchFolder folder("popup_scale");
  std::string out = folder.Path() + "/measured";
  pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_SCALE_FACTOR", scale.c_str(), 1);
    setenv("TOLVAN_SCALE_OUT", out.c_str(), 1);
    if (shot.empty()) {
      unsetenv("TOLVAN_SCALE_SHOT");
    } else {
      setenv("TOLVAN_SCALE_SHOT", shot.c_str(), 1);
    }
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    execl("/proc/self/exe", "tolvan_tray_popup_test", "--gtest_also_run_disabled_tests",
          "--gtest_filter=PopupScale.DISABLED_MeasureAtTheEnvironmentsScale", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  std::map<std::string, double> measured;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child at scale " << scale;
  std::ifstream lines(out);
  std::string name;
  double value;
  while (lines >> name >> value) measured[name] = value;
  return measured;
}

TEST(PopupScale, ItemsTextsAndIconsGrowWithTheScale) {
  auto one = MeasureAt("1");
  std::string shot;
#ifdef TOLVAN_SOURCE_DIR
  shot = std::string(TOLVAN_SOURCE_DIR) + "/docs/images/popup_file_2x.png";
#endif
  auto two = MeasureAt("2", shot);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(one["dpr"], 1);
  EXPECT_EQ(two["dpr"], 2);
  // The same layout in logical pixels: four items of 60.
  EXPECT_EQ(one["list_logical_height"], CSelectListButton::kItemHeight * 4 + 1);
  EXPECT_EQ(two["list_logical_height"], one["list_logical_height"]);
  EXPECT_EQ(two["list_device_height"], 2 * one["list_device_height"]);
  EXPECT_EQ(one["separator_row"], CSelectListButton::kItemHeight);
  EXPECT_NEAR(two["separator_row"], 2 * CSelectListButton::kItemHeight, 1);
  // Texts and icons twice as tall (a pixel or two of rounding either way).
  ASSERT_GT(one["title_ink_height"], 5);
  EXPECT_NEAR(two["title_ink_height"], 2 * one["title_ink_height"], 3);
  ASSERT_GT(one["icon_ink_height"], 10);
  EXPECT_NEAR(two["icon_ink_height"], 2 * one["icon_ink_height"], 3);
  // Icons are drawn from pixmaps of the screen's resolution, not enlarged.
  EXPECT_EQ(one["label_icon_pixmap_width"], 32);
  EXPECT_EQ(two["label_icon_pixmap_width"], 64);
}

}  // namespace
}  // namespace tolvan::popup
