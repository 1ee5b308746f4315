/*
 * Tests the session-end path in three ways. First, the event table of SessionEventEndsEditor.
 * Second, EndForSessionSwitch on a shown frame with unsaved changes, with fakes that record the
 * service calls and the notice in one shared sequence. Third, WatchSessionSwitch against a fake
 * logind on a private D-Bus, where a lock keeps the editor and an inactive session ends it.
 */
#include "editor/shell/session_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/settings/protect_rule_editor.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/shell_testing.h"
#include "tray/testing/fake_logind.h"
#include "tray/testing/private_bus.h"

namespace tolvan::shell {
namespace {

TEST(SessionEndTest, OnlyASwitchAwayEndsTheEditor) {
  struct Case {
    int event;
    bool ends;
    const char* what;
  } cases[] = {
      {1, false, "console connect"}, {2, true, "console disconnect"}, {3, false, "remote connect"},
      {4, true, "remote disconnect"}, {5, false, "logon"},           {6, false, "logoff"},
      {7, false, "lock"},            {8, false, "unlock"},           {0, false, "unknown"},
      {-1, false, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionEventEndsEditor(c.event), c.ends) << c.what;
}

// Records the service client's calls and the notice in one sequence.
struct Sequence {
  // One list for both fakes, so the order of the service calls relative to the notice can be
  // compared.
  std::vector<std::string> steps;
};
// Overrides only the two calls EndForSessionSwitch makes on the service, recording them by name.
struct RecordingService : tolvan::testing::MemoryServiceControl {
  explicit RecordingService(Sequence& sequence) : sequence(sequence) {}
  void Disconnect() override { sequence.steps.push_back("Disconnect"); }
  void ResetMessageHandler() override { sequence.steps.push_back("ResetMessageHandler"); }
  Sequence& sequence;
};
struct RecordingNotice : logview::testing::RecordingPrompts {
  // Holds a reference to the frame pointer, so Show can check the frame's visibility at the moment
  // the notice appears.
  explicit RecordingNotice(Sequence& sequence, CMainFrame*& frame) : sequence(sequence), frame(frame) {}
  void Show(std::string_view title, std::string_view text, Icon icon) override {
    RecordingPrompts::Show(title, text, icon);
    sequence.steps.push_back(std::string("Show ") + (frame->isVisible() ? "over the window" : "alone"));
  }
  Sequence& sequence;
  CMainFrame*& frame;
};

TEST(SessionEndTest, ClosesWithoutThePromptDropsTheServiceAndSaysWhy) {
  testing::ShellFixture fixture;
  CMainFrame frame(fixture.context, fixture.placement);
  {
    // The edit is ended and leaves scope before the frame is shown, leaving the manager modified;
    // a close through the save prompt would then have something to ask about.
    CProtectRuleEditor edit(fixture.settings);
    edit.BeginEdit();
    edit.GetBlockProgramList().Add("/usr/bin/curl");
    edit.EndEdit();
  }
  ASSERT_TRUE(fixture.settings.IsModified());
  bool closed = false;
  QObject::connect(&frame, &CMainFrame::Closed, [&] { closed = true; });
  frame.show();

  Sequence sequence;
  RecordingService service(sequence);
  CMainFrame* shown = &frame;
  RecordingNotice prompts(sequence, shown);
  EndForSessionSwitch(frame, service, prompts);

  // asked stays empty because the close bypassed the save question despite the modified settings.
  EXPECT_TRUE(prompts.asked.empty()) << "no save prompt";
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0], "Tolvan - 設定|ユーザーの切り替えを検知したため、設定エディタを終了しました。");
  EXPECT_EQ(sequence.steps, (std::vector<std::string>{"ResetMessageHandler", "Disconnect", "Show alone"}));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(frame.isVisible());
  // The window placement is still written, unlike the settings.
  EXPECT_EQ(ReadPlacement(fixture.placement).saved, 1) << "the placement is still kept";
}

TEST(SessionEndTest, LogindReportingTheSessionInactiveEndsTheShownEditor) {
  tolvan::testing::PrivateBus bus;
  // Without a dbus-daemon the private bus has no address, and the test is skipped rather than
  // failed.
  if (bus.address().empty()) GTEST_SKIP() << "needs dbus-daemon (scripts/setup installs it)";
  tolvan::testing::FakeLogind logind(QString::fromStdString(bus.address()));
  ASSERT_TRUE(logind.registered());
  // A named connection can be dropped by name after the inner scope has destroyed the frame and
  // its watcher.
  const QString name = QStringLiteral("tolvan-editor-session");
  {
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    testing::ShellFixture fixture;
    CMainFrame frame(fixture.context, fixture.placement);
    bool closed = false;
    QObject::connect(&frame, &CMainFrame::Closed, [&] { closed = true; });
    frame.show();
    Sequence sequence;
    RecordingService service(sequence);
    WatchSessionSwitch(frame, service, fixture.prompts, connection);
    // Let the watcher find the session first.
    tolvan::testing::ProcessEventsFor(300);

    // A lock must leave the editor open; 200 ms gives a wrong close time to show.
    logind.EmitSession(QStringLiteral("Lock"));
    tolvan::testing::ProcessEventsFor(200);
    EXPECT_FALSE(closed) << "a lock keeps the editor";
    // Marking the session inactive is the switch away that must end the shown editor.
    logind.EmitActive(false);
    // Polls up to 50 rounds of 20 ms until the frame reports Closed.
    for (int i = 0; i < 50 && !closed; ++i) tolvan::testing::ProcessEventsFor(20);
    EXPECT_TRUE(closed);
    ASSERT_EQ(fixture.prompts.shown.size(), 1u);
    EXPECT_EQ(fixture.prompts.shown[0], "Tolvan - 設定|ユーザーの切り替えを検知したため、設定エディタを終了しました。");
    // No "Show" step is recorded because this test uses the fixture's prompts, not
    // RecordingNotice.
    EXPECT_EQ(sequence.steps, (std::vector<std::string>{"ResetMessageHandler", "Disconnect"}));
  }
  QDBusConnection::disconnectFromBus(name);
}

}  // namespace
}  // namespace tolvan::shell
