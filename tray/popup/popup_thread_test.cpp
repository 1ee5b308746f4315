/*
 * Tests CPopupThread against a fake window and a queue that the test itself drains. The fixture is
 * the window: it records every Open and SetMinimized, and its Close ends the popup with 401 as the
 * real window does. Posting only queues, so each test can check the state both before and after
 * RunPosted.
 */
#include "tray/popup/popup_thread.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "tray/popup/popup_texts.h"

namespace tolvan::popup {
namespace {

// Posted tasks wait in a queue the test runs; the window records what it was asked.
class PopupThreadTest : public ::testing::Test, public PopupWindowPort {
 protected:
  void Open(const CCommandPacket& alert, bool test_popup) override {
    opened.push_back(alert.GetBasicInt("AlertID", 0));
    opened_test.push_back(test_popup);
  }
  void Close() override {
    ++closes;
    popup.Finished(kResultClosed);
  }
  void SetMinimized(bool minimized) override { minimized_calls.push_back(minimized); }

  // Runs tasks in order until the queue is empty, including tasks that the running tasks post.
  void RunPosted() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }
  CPopupThread::ResultSink Sink() {
    return [this](int result, int id) { results.push_back({result, id}); };
  }
  void Show(int id, bool test = false) {
    CCommandPacket alert("AlertBroadcast");
    alert.SetBasicInt("AlertID", id);
    popup.ShowAlert(alert, Sink(), id, test);
  }

  std::deque<std::function<void()>> posted;
  // Declared after posted, so on teardown the popup is destroyed first, while the queue its
  // destructor may post to through Close and Finished still exists.
  CPopupThread popup{[this](std::function<void()> task) { posted.push_back(std::move(task)); }};
  std::vector<int> opened;
  std::vector<bool> opened_test;
  std::vector<bool> minimized_calls;
  std::vector<std::pair<int, int>> results;
  int closes = 0;

  void SetUp() override { popup.SetWindow(this); }
};

TEST_F(PopupThreadTest, IdleRequestedOpenIdleAndTheResultIsPosted) {
  EXPECT_TRUE(popup.IsIdle());
  EXPECT_EQ(popup.result(), -1);
  Show(10001);
  EXPECT_EQ(popup.state(), CPopupThread::State::kRequested);
  EXPECT_EQ(popup.HeldAlertId(), 10001);
  EXPECT_TRUE(opened.empty()) << "shown only when the posted request runs";
  RunPosted();
  EXPECT_EQ(popup.state(), CPopupThread::State::kOpen);
  ASSERT_EQ(opened, std::vector<int>{10001});
  popup.Finished(kResultAllowOnce);
  EXPECT_TRUE(popup.IsIdle());
  EXPECT_EQ(popup.result(), kResultAllowOnce);
  EXPECT_TRUE(results.empty()) << "the result reaches the tray only as a posted event";
  RunPosted();
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{111, 10001}}));
}

TEST_F(PopupThreadTest, ASecondAlertClosesTheOpenOneWith401) {
  Show(10001);
  RunPosted();
  // This Show calls CloseAndWaitIdle, then the fixture's Close, then Finished(401). So closes is
  // 1, and 401 for 10001 is queued before the show of 10002.
  Show(10002);
  EXPECT_EQ(closes, 1);
  RunPosted();
  EXPECT_EQ(opened, (std::vector<int>{10001, 10002}));
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{401, 10001}}));
  EXPECT_EQ(popup.state(), CPopupThread::State::kOpen);
  EXPECT_EQ(popup.HeldAlertId(), 10002);
}

TEST_F(PopupThreadTest, ARequestDroppedBeforeItOpensNeverOpens) {
  Show(10001);
  // A popup dropped while requested stores 401 but posts nothing, and its queued show finds the
  // state idle and returns.
  popup.RequestClose();
  EXPECT_TRUE(popup.IsIdle());
  EXPECT_EQ(popup.result(), kResultClosed);
  RunPosted();
  EXPECT_TRUE(opened.empty());
  // A flood: only the newest request opens.
  for (int id = 1; id <= 100; ++id) Show(id);
  RunPosted();
  EXPECT_EQ(opened, std::vector<int>{100});
}

TEST_F(PopupThreadTest, TheTestPopupAlwaysEndsWithZero) {
  Show(7, /*test=*/true);
  RunPosted();
  ASSERT_EQ(opened_test, std::vector<bool>{true});
  // The test popup turns kResultDeny (201) into 0.
  popup.Finished(kResultDeny);
  RunPosted();
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{0, 7}}));
}

TEST_F(PopupThreadTest, MinimizingActsOnlyOnAnOpenPopup) {
  // Idle and requested calls are ignored, so only the last two calls reach the window.
  popup.SetMinimized(true);
  Show(1);
  popup.SetMinimized(true);
  RunPosted();
  popup.SetMinimized(true);
  popup.SetMinimized(false);
  EXPECT_EQ(minimized_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(popup.state(), CPopupThread::State::kOpen) << "minimizing changes no state";
}

// The popup has no window here, so a show that still ran would end with 401 and post a result; the
// empty result list shows the alive flag stopped it.
TEST(PopupThread, WorkPostedByADestroyedPopupThreadDoesNothing) {
  std::deque<std::function<void()>> posted;
  std::vector<int> results;
  {
    CPopupThread popup([&](std::function<void()> task) { posted.push_back(std::move(task)); });
    CCommandPacket alert;
    popup.ShowAlert(alert, [&](int r, int) { results.push_back(r); }, 1, false);
  }
  for (auto& task : posted) task();
  EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace tolvan::popup
