// The tray's behaviour against a fake service control, a recording desktop and a popup
// window that records what it was asked.
#include "tray/app/tray_monitor.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "tray/popup/fake_popup_facts.h"
#include "tray/popup/popup_texts.h"
#include "tray/testing/fake_service_control.h"

namespace tolvan::tray {
namespace {

// One recorded ShowBalloon call. The defaulted equality lets whole balloons be compared in
// EXPECT_EQ. Balloon{} has empty texts and BalloonIcon::kNone, and LastBalloon returns it when
// nothing was shown.
struct Balloon {
  std::string title, text;
  BalloonIcon icon;
  bool operator==(const Balloon&) const = default;
};

// Records each call the monitor makes, so a test can assert on the whole history. It never shows
// anything itself, and its clock moves only when a test changes `now`.
class RecordingDesktop : public TrayDesktop {
 public:
  std::vector<int> icons;
  std::vector<std::string> tooltips;
  std::vector<Balloon> balloons;
  std::vector<std::pair<std::string, std::string>> errors;
  std::vector<std::string> asked;
  // Only the latest Ask's callback is kept. A test calls it with true or false where a user would
  // press OK or Cancel.
  std::function<void(bool)> pending_answer;
  // StartTimer overwrites the interval and StopTimer erases the entry, so count(id) == 0 means
  // stopped. Reading with operator[] inserts a zero entry, so checks for absence use count.
  std::map<int, int> timers;  // running timers and their intervals
  // Read by the monitor as its monotonic clock. Tests move time by adding to it.
  long long now = 1000;
  // Empty means the editor started. Any other text is returned as the reason it did not.
  std::string editor_error;
  int editor_starts = 0;
  bool quit = false;
  // The one answer given for every pid asked about.
  bool process_runs = true;

  void SetIcon(int icon) override { icons.push_back(icon); }
  void SetTooltip(const std::string& text) override { tooltips.push_back(text); }
  void ShowBalloon(const std::string& title, const std::string& text, BalloonIcon icon) override {
    balloons.push_back({title, text, icon});
  }
  void Ask(const std::string& title, const std::string&, std::function<void(bool)> answer) override {
    asked.push_back(title);
    pending_answer = std::move(answer);
  }
  void ShowError(const std::string& title, const std::string& text) override {
    errors.push_back({title, text});
  }
  void StartTimer(int id, int ms) override { timers[id] = ms; }
  void StopTimer(int id) override { timers.erase(id); }
  long long NowMs() override { return now; }
  std::string StartEditor() override {
    ++editor_starts;
    return editor_error;
  }
  void Quit() override { quit = true; }
  bool ProcessRuns(int) override { return process_runs; }
};

// The fixture doubles as the popup window. Open records the alert's id, or -1 for the test popup.
// Close reports kResultClosed straight back through Finished, as the real window does when it
// closes.
class TrayMonitorTest : public ::testing::Test, public popup::PopupWindowPort {
 protected:
  // The window is unhooked in TearDown, so the popup holds no pointer to a fixture that is being
  // torn down.
  void SetUp() override { monitor.popup().SetWindow(this); }
  void TearDown() override { monitor.popup().SetWindow(nullptr); }

  void Open(const CCommandPacket& alert, bool test_popup) override {
    shown.push_back(test_popup ? -1 : alert.GetBasicInt("AlertID", 0));
  }
  void Close() override { monitor.popup().Finished(popup::kResultClosed); }
  void SetMinimized(bool minimized) override { minimized_calls.push_back(minimized); }

  // Stands in for the GUI event loop. It drains the posted tasks, including tasks posted while it
  // runs. Nothing the listener side queued reaches the monitor until this runs.
  void Run() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }
  // Builds a packet shaped like the service's. For AlertBroadcast it sets AlertID, the process and
  // target paths, and ProcessPID only when pid is non-zero, so a pid of 0 leaves the field absent.
  // The packet is handed in as the listener thread would, which only queues it.
  void Broadcast(const std::string& command, int alert_id = 0, int pid = 0) {
    CCommandPacket packet(command);
    if (command == "AlertBroadcast") {
      packet.SetBasicInt("AlertID", alert_id);
      CWorkspaceAccess attached = packet.GetAttached();
      attached.GetChild("ProcessInfo").SetString("ProcessPath", "/usr/bin/gedit");
      if (pid) attached.GetChild("ProcessInfo").SetInt("ProcessPID", pid);
      attached.GetChild("TargetInfo").SetString("TargetPath", "/srv/docs/plan.odt");
    }
    monitor.OnServiceMessage(packet);
  }
  // Finishing the popup posts the result. Run then delivers it to OnPopupResult, which is where
  // any answer is sent.
  void Answer(int result) {
    monitor.popup().Finished(result);
    Run();
  }
  Balloon LastBalloon() { return desktop.balloons.empty() ? Balloon{} : desktop.balloons.back(); }
  // The fake's status is set before Create, because Create asks for it. Run then handles whatever
  // Create posted.
  void Start(int status = kStatusProtecting) {
    service.status = status;
    monitor.Create();
    Run();
  }

  // The GUI queue that the monitor's poster fills.
  std::deque<std::function<void()>> posted;
  testing::FakeServiceControl service;
  RecordingDesktop desktop;
  popup::FakePopupFacts facts;
  // Declared after the service, desktop, facts and queue, so those are built first and destroyed
  // after the monitor.
  CTrayMonitor monitor{service, desktop, facts,
                       [this](std::function<void()> task) { posted.push_back(std::move(task)); }};
  std::vector<int> shown;
  std::vector<bool> minimized_calls;
};

// Each case maps a service status to one icon, one tooltip, one balloon and a shown state. For
// protecting, the balloon has an empty title and text with kNone.
TEST_F(TrayMonitorTest, TheStateTable) {
  struct Case {
    int status;
    int icon;
    const char* tooltip;
    Balloon balloon;
    int state;
  } cases[] = {
      {kStatusProtecting, 129, "Tolvan - 保護中", {"", "", BalloonIcon::kNone}, 2},
      {kStatusNotProtecting, 130, "Tolvan - 停止中",
       {"Tolvan - 保護の停止", "ファイルの保護を停止しました。", BalloonIcon::kWarning}, 1},
      {kStatusUnreachable, 130, "Tolvan - システムサービス停止中",
       {"Tolvan - サービス停止", "Tolvan システムサービスが停止しています。", BalloonIcon::kError}, 0},
  };
  for (const Case& c : cases) {
    // Fresh fakes for each case, so the recorded vectors hold only that case's calls and the
    // handler check sees this tray.
    testing::FakeServiceControl fresh_service;
    RecordingDesktop fresh;
    // The poster drops every task. The icon, tooltip and balloon checked below must therefore come
    // from Create itself, not from posted work.
    CTrayMonitor tray(fresh_service, fresh, facts, [](std::function<void()>) {});
    fresh_service.status = c.status;
    tray.Create();
    EXPECT_EQ(fresh.icons, std::vector<int>{c.icon}) << c.status;
    EXPECT_EQ(fresh.tooltips, std::vector<std::string>{c.tooltip});
    ASSERT_EQ(fresh.balloons.size(), 1u);
    EXPECT_EQ(fresh.balloons[0], c.balloon);
    EXPECT_EQ(tray.state(), c.state);
    // Create starts the learning check at 5000 ms whatever the status.
    EXPECT_EQ(fresh.timers[kTimerLearning], 5000);
    EXPECT_EQ(fresh_service.handler, &tray);
    tray.Destroy();
    EXPECT_EQ(fresh_service.handler, nullptr);
  }
}

// Unreachable greys both items. Stopped enables protect, unchecked, but keeps learning greyed.
// Protecting checks protect and enables learning. Accepting the learning question checks learning.
TEST_F(TrayMonitorTest, MenuItemsFollowTheState) {
  Start(kStatusUnreachable);
  MenuState menu = monitor.GetMenuState();
  EXPECT_TRUE(menu.protect_greyed);
  EXPECT_TRUE(menu.learning_greyed);
  Broadcast("ServiceStop");
  Run();
  menu = monitor.GetMenuState();
  EXPECT_FALSE(menu.protect_greyed);
  EXPECT_FALSE(menu.protect_checked);
  EXPECT_TRUE(menu.learning_greyed);
  Broadcast("ServiceStart");
  Run();
  menu = monitor.GetMenuState();
  EXPECT_TRUE(menu.protect_checked);
  EXPECT_FALSE(menu.learning_greyed);
  EXPECT_FALSE(menu.learning_checked);
  monitor.OnCommand(kCommandLearning);
  // Pressing OK on the learning question.
  desktop.pending_answer(true);
  EXPECT_TRUE(monitor.GetMenuState().learning_checked);
}

TEST_F(TrayMonitorTest, BroadcastsChangeTheIconAndCloseThePopup) {
  Start();
  Broadcast("AlertBroadcast", 10000);
  Run();
  EXPECT_EQ(shown, std::vector<int>{10000});
  Broadcast("UpdateSettingBroadcast");
  Run();
  EXPECT_TRUE(monitor.popup().IsIdle()) << "a settings change closes the popup";
  Broadcast("ServiceStop");
  Run();
  // The stopped icon and balloon come from the broadcast alone. The test never changes the fake's
  // status.
  EXPECT_EQ(desktop.icons.back(), 130);
  EXPECT_EQ(LastBalloon().title, "Tolvan - 保護の停止");
  Broadcast("ServiceRestart");
  Run();
  EXPECT_EQ(desktop.icons.back(), 129);
  // After a restart no alert is held, so the next post of any id is shown.
  EXPECT_EQ(monitor.current_alert_id(), -1);
  Broadcast("SomethingElse");
  Run();
  EXPECT_EQ(monitor.state(), 2);
  // Lost pipe: unreachable, popup closed; found again: the status is asked.
  Broadcast("AlertBroadcast", 10001);
  Run();
  // Called directly, as the listener thread would. Its work is only posted, so Run must follow
  // before checking.
  monitor.OnServiceDisconnected();
  Run();
  EXPECT_EQ(desktop.icons.back(), 130);
  EXPECT_EQ(LastBalloon().text, "Tolvan システムサービスが停止しています。");
  EXPECT_TRUE(monitor.popup().IsIdle());
  EXPECT_TRUE(service.answers.empty()) << "a closed popup answers nothing";
  // The status is asked again after the reconnect. The fake still reports protecting, so the
  // protecting icon returns.
  monitor.OnServiceConnected();
  Run();
  EXPECT_EQ(desktop.icons.back(), 129);
  EXPECT_EQ(monitor.current_alert_id(), -1);
}

// Each popup result maps to one response and its options, for example 302 to ALERT_BLOCK_ALL with
// the terminate flag, and 1 and 2 to a temporary block. Every case uses a new id, so the previous
// answered id cannot be passed over as a re-post. Every answer restarts the forget timer at 30000
// ms.
TEST_F(TrayMonitorTest, EachPopupResultSendsItsAnswerOnce) {
  Start();
  struct Case {
    int result;
    const char* response;
    std::vector<std::string> options;
  } cases[] = {
      {111, "ALERT_TEMPORARY_ACCEPT_RULE", {}},
      {101, "ALERT_ACCEPT_RULE", {}},
      {201, "ALERT_TEMPORARY_BLOCK_FILE", {}},
      {301, "ALERT_BLOCK_ALL", {}},
      {302, "ALERT_BLOCK_ALL", {"ALERT_FLAG_TERMINATE_PROCESS"}},
      {1, "ALERT_TEMPORARY_BLOCK_FILE", {}},
      {2, "ALERT_TEMPORARY_BLOCK_FILE", {}},
  };
  int id = 10000;
  for (const Case& c : cases) {
    service.answers.clear();
    Broadcast("AlertBroadcast", ++id);
    Run();
    Answer(c.result);
    ASSERT_EQ(service.answers.size(), 1u) << c.result;
    EXPECT_EQ(service.answers[0].alert_id, id);
    EXPECT_EQ(service.answers[0].response, c.response);
    EXPECT_EQ(service.answers[0].options, c.options);
    EXPECT_EQ(desktop.timers[kTimerForget], 30000);
  }
  // 401: nothing sent, no timer.
  service.answers.clear();
  // Erased by hand, so the check after 401 sees whether that result started the timer again.
  desktop.timers.erase(kTimerForget);
  Broadcast("AlertBroadcast", ++id);
  Run();
  Answer(401);
  EXPECT_TRUE(service.answers.empty());
  EXPECT_EQ(desktop.timers.count(kTimerForget), 0u);
}

// A second post of an open alert does not reopen it, and a post after the answer is passed over.
// OnTimer(kTimerForget) clears the held id and stops its own timer, which lets the same id be
// shown again.
TEST_F(TrayMonitorTest, TheSameAlertIsShownOnceUntilTimer200Forgets) {
  Start();
  Broadcast("AlertBroadcast", 10000);
  Broadcast("AlertBroadcast", 10000);
  Run();
  EXPECT_EQ(shown, std::vector<int>{10000});
  Answer(111);
  Broadcast("AlertBroadcast", 10000);
  Run();
  EXPECT_EQ(shown.size(), 1u) << "re-posts of an answered alert are passed over";
  monitor.OnTimer(kTimerForget);
  EXPECT_EQ(monitor.current_alert_id(), -1);
  EXPECT_EQ(desktop.timers.count(kTimerForget), 0u);
  Broadcast("AlertBroadcast", 10000);
  Run();
  EXPECT_EQ(shown.size(), 2u) << "after 30 s the same identifier is shown again";
}

// While the popup for the held alert is still open, the forget timer does not clear it.
TEST_F(TrayMonitorTest, Timer200KeepsTheAlertWhileAPopupIsOpen) {
  Start();
  Broadcast("AlertBroadcast", 10000);
  Run();
  monitor.OnTimer(kTimerForget);
  EXPECT_EQ(monitor.current_alert_id(), 10000);
}

// All 300 posts are queued before Run. Only the last id, 10299, reaches the popup and becomes the
// held alert.
TEST_F(TrayMonitorTest, AFloodShowsOnlyTheNewestAlert) {
  Start();
  for (int id = 10000; id < 10300; ++id) Broadcast("AlertBroadcast", id);
  Run();
  EXPECT_EQ(shown, std::vector<int>{10299});
  EXPECT_EQ(monitor.current_alert_id(), 10299);
}

// The restart is queued before the result is posted, so the result arrives for an alert the
// monitor no longer holds.
TEST_F(TrayMonitorTest, AResultForAnAlertNoLongerHeldIsNotSent) {
  Start();
  Broadcast("AlertBroadcast", 10000);
  Run();
  Broadcast("ServiceRestart");     // the service forgot every question (queued first)
  monitor.popup().Finished(111);  // the answer, posted behind it
  Run();
  EXPECT_TRUE(service.answers.empty());
}

TEST_F(TrayMonitorTest, AFailedAnswerShowsTheErrorBoxAndForgetsTheAlert) {
  Start();
  Broadcast("AlertBroadcast", 10000);
  Run();
  // Makes the fake fail. The failure's text becomes the error box's text under kServiceErrorTitle.
  service.fail_with = std::string(kTextServiceStopped);
  Answer(111);
  ASSERT_EQ(desktop.errors.size(), 1u);
  EXPECT_EQ(desktop.errors[0].first, "Tolvan - サービス操作エラー");
  EXPECT_EQ(desktop.errors[0].second, "サービスが停止中です");
  EXPECT_EQ(monitor.current_alert_id(), -1);
  // A failed answer neither quits the tray nor keeps the alert. The next post of id 10000
  // therefore opens the popup again.
  EXPECT_FALSE(desktop.quit);
  // Posted again by a service that still waits: asked again.
  service.fail_with.clear();
  Broadcast("AlertBroadcast", 10000);
  Run();
  EXPECT_EQ(shown, (std::vector<int>{10000, 10000}));
}

// The facts give gedit a description and an empty developer. The learned balloon shows "gedit
// (description)" from the process path, the unknown-developer text, and "plan.odt" from the target
// path.
TEST_F(TrayMonitorTest, LearningModeAnswersByItselfAndEndsAfter24HoursOnAMonotonicClock) {
  facts.programs["/usr/bin/gedit"] = {"テキストエディター", ""};
  Start();
  monitor.OnCommand(kCommandLearning);
  ASSERT_EQ(desktop.asked, std::vector<std::string>{"Tolvan - 学習モードの開始"});
  desktop.pending_answer(true);
  EXPECT_TRUE(monitor.learning());
  EXPECT_EQ(desktop.icons.back(), 140);
  EXPECT_EQ(desktop.tooltips.back(), "Tolvan - 学習モード");
  EXPECT_EQ(LastBalloon(), (Balloon{"Tolvan - 学習モード",
                                    "Tolvan は学習モードです。\r\nファイルの保護は行われません。",
                                    BalloonIcon::kInformation}));

  Broadcast("AlertBroadcast", 10000);
  Run();
  EXPECT_TRUE(shown.empty()) << "no popup in learning mode";
  ASSERT_EQ(service.answers.size(), 1u);
  EXPECT_EQ(service.answers[0].response, "ALERT_ACCEPT_RULE");
  EXPECT_TRUE(service.answers[0].options.empty());
  EXPECT_EQ(LastBalloon().text,
            "以下のアクセスを許可しました。\r\n\r\nプログラム: gedit (テキストエディター)\r\n"
            "開発元: 不明\r\n\r\nアクセスしたファイル: plan.odt");
  EXPECT_EQ(desktop.timers[kTimerForget], 30000);

  // Learning began at now == 1000, so now is exactly kLearningMs after the start. The mode ends
  // only once that is exceeded, here 1 ms later.
  desktop.now += kLearningMs;
  monitor.OnTimer(kTimerLearning);
  EXPECT_TRUE(monitor.learning()) << "exactly 24 h is not more than 24 h";
  desktop.now += 1;
  monitor.OnTimer(kTimerLearning);
  EXPECT_FALSE(monitor.learning());
  EXPECT_EQ(desktop.icons.back(), 129);
  EXPECT_EQ(LastBalloon(), (Balloon{"Tolvan - 学習モード終了", "学習モードを終了しました。",
                                    BalloonIcon::kInformation}));
}

// Asking while a popup is open minimizes it, SetMinimized(true), and Cancel restores it,
// SetMinimized(false). Turning learning off asks nothing. While stopped, the command asks nothing
// either.
TEST_F(TrayMonitorTest, LearningModeAskedAndDeclinedOrSwitchedOffAtOnce) {
  Start();
  Broadcast("AlertBroadcast", 10000);
  Run();
  monitor.OnCommand(kCommandLearning);
  EXPECT_EQ(minimized_calls, std::vector<bool>{true});
  desktop.pending_answer(false);
  EXPECT_EQ(minimized_calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(monitor.learning());
  monitor.OnCommand(kCommandLearning);
  desktop.pending_answer(true);
  size_t asked = desktop.asked.size();
  monitor.OnCommand(kCommandLearning);
  EXPECT_EQ(desktop.asked.size(), asked) << "switching off needs no confirmation";
  EXPECT_FALSE(monitor.learning());
  // Not while stopped.
  Broadcast("ServiceStop");
  Run();
  monitor.OnCommand(kCommandLearning);
  EXPECT_EQ(desktop.asked.size(), asked);
}

// While protecting, the protect command calls Stop; once stopped, it calls Restart. The state
// stays stopped until a broadcast says otherwise, so the third command retries Restart and its
// failure text fills the error box.
TEST_F(TrayMonitorTest, ProtectCommandStopsOrRestarts) {
  Start();
  monitor.OnCommand(kCommandProtect);
  EXPECT_EQ(service.calls.back(), "Stop");
  Broadcast("ServiceStop");
  Run();
  monitor.OnCommand(kCommandProtect);
  EXPECT_EQ(service.calls.back(), "Restart");
  service.fail_with = std::string(kTextAccessRefused);
  monitor.OnCommand(kCommandProtect);
  ASSERT_EQ(desktop.errors.size(), 1u);
  EXPECT_EQ(desktop.errors[0].second, "サービスはアクセスを拒否しました");
}

// While protecting, exit asks first. Cancel keeps the tray; OK sends Stop and then quits.
TEST_F(TrayMonitorTest, ExitAsksWhileProtectingAndSendsStop) {
  Start();
  monitor.OnCommand(kCommandExit);
  ASSERT_EQ(desktop.asked, std::vector<std::string>{"Tolvan - 終了確認"});
  desktop.pending_answer(false);
  EXPECT_FALSE(desktop.quit);
  monitor.OnCommand(kCommandExit);
  desktop.pending_answer(true);
  EXPECT_EQ(service.calls.back(), "Stop");
  EXPECT_TRUE(desktop.quit);
}

TEST_F(TrayMonitorTest, ExitWhileStoppedEndsWithoutAsking) {
  Start(kStatusNotProtecting);
  monitor.OnCommand(kCommandExit);
  EXPECT_TRUE(desktop.asked.empty());
  EXPECT_TRUE(desktop.quit);
}

// While protecting, the request is refused without a question. After ServiceStop it quits and
// returns true.
TEST_F(TrayMonitorTest, TheQuitRequestIsHonouredUnlessProtecting) {
  Start();
  EXPECT_FALSE(monitor.OnQuitRequest());
  EXPECT_FALSE(desktop.quit);
  Broadcast("ServiceStop");
  Run();
  EXPECT_TRUE(monitor.OnQuitRequest());
  EXPECT_TRUE(desktop.quit);
}

// An empty text from StartEditor shows no box. Any other text is shown verbatim as the error box's
// text.
TEST_F(TrayMonitorTest, SettingsStartsTheEditorOrSaysWhyNot) {
  Start();
  monitor.OnCommand(kCommandSettings);
  EXPECT_EQ(desktop.editor_starts, 1);
  EXPECT_TRUE(desktop.errors.empty());
  desktop.editor_error = "missing";
  monitor.OnCommand(kCommandSettings);
  ASSERT_EQ(desktop.errors.size(), 1u);
  EXPECT_EQ(desktop.errors[0].second, "missing");
}

// Trace of the withdraw check: shown at 1000, with the 1 s check started because a pid is present.
// The re-post at 5000 renews the alert. At 9000 only 4000 ms have passed since that post, under
// kWithdrawAfterMs (4500), so the popup stays. At 10000, 5000 ms have passed, so it closes.
TEST_F(TrayMonitorTest, AWithdrawnQuestionClosesItsPopupWithANotice) {
  Start();
  Broadcast("AlertBroadcast", 10000, 4242);
  Run();
  EXPECT_EQ(desktop.timers[kTimerWithdraw], 1000);
  desktop.now += 4000;
  Broadcast("AlertBroadcast", 10000, 4242);  // posted again: still wanted
  Run();
  desktop.now += 4000;
  monitor.OnTimer(kTimerWithdraw);
  EXPECT_FALSE(monitor.popup().IsIdle());
  desktop.now += 1000;
  monitor.OnTimer(kTimerWithdraw);
  EXPECT_TRUE(monitor.popup().IsIdle()) << "three re-post intervals without the alert";
  // Delivers the kResultClosed posted by Close. It sends no answer, and the withdraw timer is
  // stopped.
  Run();
  EXPECT_TRUE(service.answers.empty());
  EXPECT_EQ(LastBalloon().title, "Tolvan - 確認の取り下げ");
  EXPECT_EQ(LastBalloon().text, "サービスが確認を取り下げたため、確認画面を閉じました。");
  EXPECT_EQ(desktop.timers.count(kTimerWithdraw), 0u);

  Broadcast("AlertBroadcast", 10001, 4243);
  Run();
  // A dead process closes the popup on the next check, however recent the last post was.
  desktop.process_runs = false;
  monitor.OnTimer(kTimerWithdraw);
  EXPECT_TRUE(monitor.popup().IsIdle());
  EXPECT_EQ(LastBalloon().text, "アクセスしようとしたプログラムが終了したため、確認を取り下げました。");
}

TEST_F(TrayMonitorTest, SessionEventsDisconnectAndReconnect) {
  Start();
  // Events 2, 4, 6 and 7 each disconnect from the service.
  for (int event : {2, 4, 6, 7}) {
    service.calls.clear();
    monitor.OnSessionEvent(event);
    EXPECT_EQ(service.calls, std::vector<std::string>{"Disconnect"}) << event;
  }
  for (int event : {1, 3, 5, 8}) {
    // Cleared before each event, so every one of 1, 3, 5 and 8 must start the 5000 ms reconnect
    // timer itself.
    desktop.timers.clear();
    monitor.OnSessionEvent(event);
    EXPECT_EQ(desktop.timers[kTimerReconnect], 5000) << event;
  }
  service.calls.clear();
  // When the reconnect timer fires it connects and stops itself, so it runs once per start.
  monitor.OnTimer(kTimerReconnect);
  EXPECT_EQ(service.calls, std::vector<std::string>{"Connect"});
  EXPECT_EQ(desktop.timers.count(kTimerReconnect), 0u);
}

// The test popup opens as id -1, and no result from it reaches the service.
TEST_F(TrayMonitorTest, TheTestPopupNeverAnswers) {
  Start();
  monitor.ShowTestPopup();
  Run();
  EXPECT_EQ(shown, std::vector<int>{-1});
  Answer(201);
  EXPECT_TRUE(service.answers.empty());
}

// The tray is destroyed before its posted tasks run. Its cleared alive_ flag makes them do
// nothing, so no icon is ever set on the desktop.
TEST_F(TrayMonitorTest, PostedWorkOfADestroyedTrayDoesNothing) {
  std::deque<std::function<void()>> late;
  {
    CTrayMonitor tray(service, desktop, facts, [&](std::function<void()> t) { late.push_back(t); });
    CCommandPacket packet("ServiceStop");
    tray.OnServiceMessage(packet);
    tray.OnServiceDisconnected();
  }
  for (auto& task : late) task();
  EXPECT_TRUE(desktop.icons.empty());
}

}  // namespace
}  // namespace tolvan::tray
