// The popup's window on the offscreen platform: mouse, keyboard, questions, results.
#include "tray/popup/popup_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <deque>

#include "tray/popup/fake_popup_facts.h"
#include "tray/popup/popup_texts.h"
#include "tray/popup/select_list_button.h"
#include "tray/testing/offscreen_app.h"

namespace tolvan::popup {
namespace {

// Drives a real PopupWindow on the offscreen platform with fake facts. The thread's posts go to a
// queue that Run drains before Qt handles events, so answers, questions and deferred deletes
// settle between steps.
class PopupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::OffscreenApp(); }

  // Show runs the queue, so the dialog is open when it returns; passing the GuardTest program path
  // turns every answer into the test notice.
  void Show(int id, bool test = false, const char* program = "/usr/bin/cat") {
    CCommandPacket alert("AlertBroadcast");
    alert.GetAttached().GetChild("ProcessInfo").SetString("ProcessPath", program);
    alert.GetAttached().GetChild("TargetInfo").SetString("TargetPath", "/srv/secret/plan.txt");
    thread.ShowAlert(alert, [this](int r, int a) { results.push_back({r, a}); }, id, test);
    Run();
  }
  void Run() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.pop_front();
      task();
    }
    // Posts queued while Qt processes events wait for the next Run.
    QCoreApplication::processEvents();
  }
  CSelectListButton* List() { return window.dialog()->answer_list(); }
  // Items are 60 pixels tall, so item n's centre is at y = 60n + 30 (item 2 at 150); x 200 lies
  // within the list's minimum width of 380.
  QPoint ItemCenter(int item) { return QPoint(200, item * 60 + 30); }
  // Run after the click lets the answer's result be posted and delivered to results.
  void AnswerQuestion(QMessageBox::StandardButton button) {
    QMessageBox* box = window.dialog()->question();
    ASSERT_NE(box, nullptr);
    box->button(button)->click();
    Run();
  }

  std::deque<std::function<void()>> posted;
  CPopupThread thread{[this](std::function<void()> task) { posted.push_back(std::move(task)); }};
  FakePopupFacts facts;
  // Declared after thread, so the window is destroyed first and detaches itself with
  // SetWindow(nullptr).
  PopupWindow window{thread, facts};
  std::vector<std::pair<int, int>> results;
};

TEST_F(PopupWindowTest, PressAndReleaseOnTheSameItemChoosesIt) {
  Show(1);
  ASSERT_NE(window.dialog(), nullptr);
  EXPECT_EQ(window.dialog()->windowTitle().toStdString(), "Tolvan - データ漏洩警告");
  QTest::mousePress(List(), Qt::LeftButton, {}, ItemCenter(0));
  QTest::mouseRelease(List(), Qt::LeftButton, {}, ItemCenter(0));
  Run();
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{111, 1}}));
  EXPECT_TRUE(thread.IsIdle());
}

TEST_F(PopupWindowTest, PressOnOneItemAndReleaseOnAnotherChoosesNothing) {
  Show(1);
  QTest::mousePress(List(), Qt::LeftButton, {}, ItemCenter(0));
  // Releasing on item 2 (y 150) after pressing item 0 chooses nothing, because the release item
  // must equal the pressed one.
  QTest::mouseRelease(List(), Qt::LeftButton, {}, ItemCenter(2));
  Run();
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(thread.state(), CPopupThread::State::kOpen);
  // Released outside the list: nothing either.
  QTest::mousePress(List(), Qt::LeftButton, {}, ItemCenter(1));
  // y 290 lies below the 240 pixels of four items.
  QTest::mouseRelease(List(), Qt::LeftButton, {}, QPoint(200, 60 * 4 + 50));
  Run();
  EXPECT_TRUE(results.empty());
}

TEST_F(PopupWindowTest, HoverHighlightsTheItemUnderThePointer) {
  Show(1);
  QTest::mouseMove(List(), ItemCenter(2));
  // A move with no button is also sent straight to the list, so its mouseMoveEvent runs with the
  // pointer over item 2.
  QMouseEvent move(QEvent::MouseMove, QPointF(ItemCenter(2)), QPointF(ItemCenter(2)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(List(), &move);
  EXPECT_EQ(List()->highlighted(), 2);
  EXPECT_EQ(List()->cursor().shape(), Qt::PointingHandCursor);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(List(), &leave);
  EXPECT_EQ(List()->highlighted(), -1);
  // 239 is the last pixel of item 3 (239 / 60 = 3), and 240 is past the end.
  EXPECT_EQ(List()->ItemAt(-1), -1);
  EXPECT_EQ(List()->ItemAt(239), 3);
  EXPECT_EQ(List()->ItemAt(240), -1);
}

// Item 3 asks the force-end question first: No gives 301 and Yes gives 302. Each case gets a new
// alert id, so the checked pair carries it.
TEST_F(PopupWindowTest, EachAnswerEndsWithItsCode) {
  struct Case {
    int item;
    QMessageBox::StandardButton force_end;  // for item 3
    int result;
  } cases[] = {
      {0, QMessageBox::NoButton, 111},
      {1, QMessageBox::NoButton, 101},
      {2, QMessageBox::NoButton, 201},
      {3, QMessageBox::No, 301},
      {3, QMessageBox::Yes, 302},
  };
  int id = 100;
  for (const Case& c : cases) {
    results.clear();
    Show(++id);
    QTest::mouseClick(List(), Qt::LeftButton, {}, ItemCenter(c.item));
    Run();
    if (c.item == 3) {
      EXPECT_TRUE(results.empty()) << "asked first";
      // The expected text has a plain line break where kForceEndText has a carriage return and
      // line feed.
      EXPECT_EQ(window.dialog()->question()->text().toStdString(),
                "プログラムを強制終了することをお勧めします。\n強制終了しますか？");
      EXPECT_EQ(window.dialog()->question()->windowTitle().toStdString(), "Tolvan - プログラムの強制終了");
      AnswerQuestion(c.force_end);
    }
    EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{c.result, id}})) << c.item;
  }
}

TEST_F(PopupWindowTest, KeyboardReachesTheAnswersWhileEnterAndEscapeKeepTheirResults) {
  Show(1);
  // 101 means the highlight started on item 0 when the list took focus, and Down moved it to item
  // 1.
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Space);
  Run();
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{101, 1}}));
  results.clear();
  Show(2);
  // Escape ends with 201 (deny), and Return ends with the dialog's default OK, 1.
  QTest::keyClick(window.dialog(), Qt::Key_Escape);
  Run();
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{201, 2}}));
  results.clear();
  Show(3);
  QTest::keyClick(window.dialog(), Qt::Key_Return);
  Run();
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{1, 3}}));
}

TEST_F(PopupWindowTest, TheCloseCommandIsIgnoredAndACloseRequestEndsWith401) {
  Show(1);
  // The dialog's own close leaves it open, yet a close request still ends it with 401, even with
  // the force-end question showing.
  window.dialog()->close();
  Run();
  EXPECT_NE(window.dialog(), nullptr) << "the Close command does nothing";
  // Even with the force-end question open.
  QTest::mouseClick(List(), Qt::LeftButton, {}, ItemCenter(3));
  Run();
  ASSERT_NE(window.dialog()->question(), nullptr);
  thread.RequestClose();
  Run();
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{401, 1}}));
  EXPECT_EQ(window.dialog(), nullptr);
}

TEST_F(PopupWindowTest, ASecondAlertReplacesTheFirst) {
  Show(1);
  // Showing alert 2 first closes alert 1, so its 401 is delivered by the time Show(2) returns.
  Show(2);
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{401, 1}}));
  ASSERT_NE(window.dialog(), nullptr);
  QTest::mouseClick(List(), Qt::LeftButton, {}, ItemCenter(0));
  Run();
  EXPECT_EQ(results.back(), std::make_pair(111, 2));
}

TEST_F(PopupWindowTest, GuardTestAlertsOnlyShowTheTestNotice) {
  // Although item 0 was chosen, the GuardTest program only gets the notice, and the popup then
  // ends with 201.
  Show(1, false, "/opt/Orvantis/Tolvan/GuardTest");
  QTest::mouseClick(List(), Qt::LeftButton, {}, ItemCenter(0));
  Run();
  ASSERT_NE(window.dialog()->question(), nullptr);
  EXPECT_EQ(window.dialog()->question()->text().toStdString(), "保護テストのため、アクセス許可を変更しません");
  EXPECT_EQ(window.dialog()->question()->windowTitle().toStdString(), "保護のテスト");
  AnswerQuestion(QMessageBox::Ok);
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{201, 1}}));
}

TEST_F(PopupWindowTest, TheTestPopupShowsTheSampleAndEndsWithZero) {
  // In the test popup, item 3 shows the test notice instead of the force-end question, and the
  // result is 0.
  Show(5, /*test=*/true);
  QTest::mouseClick(List(), Qt::LeftButton, {}, ItemCenter(3));
  Run();
  ASSERT_NE(window.dialog()->question(), nullptr);
  EXPECT_EQ(window.dialog()->question()->windowTitle().toStdString(), "保護のテスト");
  AnswerQuestion(QMessageBox::Ok);
  EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{0, 5}}));
}

TEST_F(PopupWindowTest, MinimizeAndRestore) {
  Show(1);
  thread.SetMinimized(true);
  // Lets the window-state change take effect before isMinimized is read.
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.dialog()->isMinimized());
  thread.SetMinimized(false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.dialog()->isMinimized());
}

}  // namespace
}  // namespace tolvan::popup
