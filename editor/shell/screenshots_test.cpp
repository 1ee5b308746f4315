// Makes the editor's pictures in docs/images/ from the real widgets, so they never go
// stale: the main window (with unsaved changes), the その他の設定 page and the log page.
// Rendered by Qt's own raster engine with the Noto CJK fonts (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <fstream>

#include "editor/logview/log_view.h"
#include "editor/shell/setting_view.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/shell_testing.h"
#include "editor/shell/shell_texts.h"
#include "service/log/log_record.h"
#include "tray/testing/offscreen_app.h"
#include "tray/testing/screenshot_support.h"

namespace tolvan::shell {
namespace {

// TOLVAN_SOURCE_DIR comes from the build, so the pictures are written into the source tree rather
// than the build folder.
std::string ImagesFolder() { return std::string(TOLVAN_SOURCE_DIR) + "/docs/images/"; }

void Save(const QPixmap& picture, const std::string& name) {
  // SaveScreenshot is expected to return an empty string; any other text it returns is reported as
  // the test's failure.
  EXPECT_EQ(tolvan::testing::SaveScreenshot(picture, ImagesFolder(), name), "");
}

// The file, program and rule keys are added only when their text is non-empty, while date, type
// and text are always added; the error record at 09:12:04 thus has just those three.
std::string Record(const char* date, const char* type, const char* text, const char* program, const char* file,
                   const char* rule) {
  CKeyDataArray keys;
  if (*file) keys.push_back({"CheckFile", file});
  if (*program) keys.push_back({"ProcessFile", program});
  if (*rule) keys.push_back({"BlockedRuleTitle", rule});
  keys.push_back({"Date", date});
  keys.push_back({"LogType", type});
  keys.push_back({"LogText", text});
  return FormatLogRecord(keys);
}

class Screenshots : public ::testing::Test {
 protected:
  // The five records are written before any test shows the log page; LogPage expects "1 - 5
  // 件目を表示中" to match exactly this count.
  Screenshots() {
    tolvan::testing::UseCjkFont();
    fixture.view.frame = &frame;
    std::ofstream log(fixture.LogFile(), std::ios::binary);
    log << Record("2026/12/12 09:12:04", "ErrorLog", "スキャナの初期化に失敗しました。", "", "", "")
        << Record("2026/12/12 09:30:00", "SetAcceptRule", "アクセスを許可しました", "/usr/bin/libreoffice",
                  "/home/sato/文書/見積書_2026.odt", "[フォルダ] 社内文書")
        << Record("2026/12/12 10:02:41", "SetTemporaryBlockFile", "今回のアクセスを拒否しました",
                  "/usr/bin/curl", "/home/sato/文書/顧客一覧.ods", "[フォルダ] 社内文書")
        << Record("2026/12/12 10:15:09", "Block", "アクセスをブロックしました", "/tmp/.cache/updater",
                  "/home/sato/.mozilla/firefox/abcd.default/places.sqlite", "ブラウザのお気に入り")
        << Record("2026/12/12 11:40:27", "SetTemporaryAcceptFile", "今回のアクセスを許可しました",
                  "/usr/bin/thunderbird", "/home/sato/.thunderbird/xyz.default/ImapMail/INBOX", "メールデータ");
  }
  // Runs before the members are destroyed, so the fixture's view never keeps a pointer to the
  // frame, which is destroyed before the fixture.
  ~Screenshots() override { fixture.view.frame = nullptr; }

  // The fixed 980×600 size and the 200 ms of event processing let layout and painting settle, so
  // each picture has the same size on every run.
  QPixmap Shot(int page) {
    frame.ShowPage(page);
    frame.resize(980, 600);
    frame.show();
    tolvan::testing::ProcessEventsFor(200);
    // No focus ring or current row, so the pictures change only when the window does.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    frame.setting_view().entries().setCurrentRow(-1);
    frame.log_view().list().setCurrentIndex({});
    tolvan::testing::ProcessEventsFor(50);
    return frame.grab();
  }

  testing::ShellFixture fixture;
  // Declared after the fixture, so it is built from the fixture's context and destroyed before it.
  CMainFrame frame{fixture.context, fixture.placement};
};

TEST_F(Screenshots, MainWindowWithUnsavedChanges) {
  // A finished nested edit leaves the settings modified, which the side bar must show before the
  // picture is taken.
  CProtectRuleEditor edit(fixture.settings);
  edit.BeginEdit();
  edit.GetBlockProgramList().Add("/tmp/.cache/updater");
  edit.EndEdit();
  ASSERT_TRUE(frame.side_bar().modified());
  Save(Shot(kPageLeakGuard), "editor_main.png");
}

TEST_F(Screenshots, OtherSettingsPage) { Save(Shot(kPageSettings), "editor_settings.png"); }

TEST_F(Screenshots, LogPage) {
  QPixmap picture = Shot(kPageLog);
  EXPECT_EQ(frame.log_view().header().text().toStdString(), "1 - 5 件目を表示中");
  Save(picture, "editor_log.png");
}

}  // namespace
}  // namespace tolvan::shell
