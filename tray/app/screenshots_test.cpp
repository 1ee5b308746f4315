// Makes the pictures of docs/images/ from the real widgets, so they never go stale: the
// popup for a file rule and for a registry rule, and the tray's menu. Rendered by Qt's own
// raster engine with the Noto CJK fonts (offscreen unless a display is given).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>

#include "tray/app/tray_window.h"
#include "tray/popup/fake_popup_facts.h"
#include "tray/testing/fake_service_control.h"
#include "tray/testing/offscreen_app.h"
#include "tray/testing/screenshot_support.h"

namespace tolvan::tray {
namespace {

std::string ImagesFolder() { return std::string(TOLVAN_SOURCE_DIR) + "/docs/images/"; }

void Save(const QPixmap& picture, const std::string& name) {
  EXPECT_EQ(testing::SaveScreenshot(picture, ImagesFolder(), name), "");
}

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    facts.targets["/home/sato/文書/見積書_2026.odt"] = {true, false, 48213, 1765500000};
    facts.programs["/usr/bin/thunderbird"] = {"Thunderbird メール", "Mozilla"};
  }

  QPixmap PopupPicture(const char* command_setup) {
    CCommandPacket alert("AlertBroadcast");
    alert.SetBasicInt("AlertID", 10000);
    const CWorkspaceAccess& attached = alert.GetAttached();
    CWorkspaceAccess rule = attached.GetChild("ProtectRule");
    CWorkspaceAccess description = rule.GetChild("EditInfo").GetChild("Description");
    if (std::string(command_setup) == "file") {
      attached.GetChild("TargetInfo").SetString("TargetPath", "/home/sato/文書/見積書_2026.odt");
      attached.GetChild("ProcessInfo").SetString("ProcessPath", "/usr/bin/thunderbird");
      description.SetString("Title", "[フォルダ] 社内文書");
      description.SetString("Info", "社内文書フォルダのファイルを、許可されていないプログラムから保護します。");
    } else {
      rule.GetChild("EditInfo").SetString("RuleType", "SystemGuard");
      rule.GetChild("ProtectInfo").SetString("EventType", "RegistryAccess");
      attached.GetChild("TargetInfo").SetString(
          "TargetPath", "HKU\\1000\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\updater");
      attached.GetChild("ProcessInfo").SetString("ProcessPath", "/tmp/.cache/updater");
      description.SetString("Title", "[システム] 自動起動の登録");
      description.SetString("Info", "ログオン時に自動で起動するプログラムの登録を保護します。");
    }
    window.monitor().popup().ShowAlert(alert, [](int, int) {}, 10000, false);
    testing::ProcessEventsFor(300);
    popup::CPopupDialog* dialog = window.popup_window().dialog();
    if (dialog == nullptr) return {};
    dialog->adjustSize();
    testing::ProcessEventsFor(200);
    QPixmap picture = dialog->grab();
    window.monitor().popup().CloseAndWaitIdle();
    testing::ProcessEventsFor(50);
    return picture;
  }

  // The application exists before the first widget.
  struct AppFirst {
    AppFirst() {
      testing::OffscreenApp();
      testing::UseCjkFont();
    }
  } app_;
  testing::FakeServiceControl service;
  // Fixed facts, with a real date form, so the pictures change only when the window does.
  struct Facts : popup::FakePopupFacts {
    std::string LocalTimeText(std::time_t) override { return "2026/12/12 09:30:00"; }
  } facts;
  CTolvanTrayDlg window{service, facts, false};
};

TEST_F(Screenshots, PopupForAFileRule) { Save(PopupPicture("file"), "popup_file.png"); }

TEST_F(Screenshots, PopupForARegistryRule) { Save(PopupPicture("registry"), "popup_registry.png"); }

TEST_F(Screenshots, TrayMenu) {
  window.UpdateMenu();
  QMenu& menu = window.menu();
  menu.popup(QPoint(0, 0));
  testing::ProcessEventsFor(200);
  Save(menu.grab(), "tray_menu.png");
  EXPECT_EQ(menu.defaultAction()->text().toStdString(), "Tolvan の設定");
  QList<QAction*> items = menu.actions();
  ASSERT_EQ(items.size(), 6);
  EXPECT_EQ(items[2]->text().toStdString(), "保護を有効にする");
  EXPECT_TRUE(items[2]->isChecked());
  EXPECT_TRUE(items[3]->isEnabled());
  EXPECT_FALSE(items[3]->isChecked());
  EXPECT_EQ(items[5]->text().toStdString(), "終了");
  menu.hide();
}

}  // namespace
}  // namespace tolvan::tray
