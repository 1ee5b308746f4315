// The message boxes of the rule pages (offscreen): the question's title, text, icon and
// Japanese buttons, and that only OK answers yes.
#include "editor/pages/page_messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "tray/testing/offscreen_app.h"

namespace tolvan::pages {
namespace {

struct SeenBox {
  std::string title;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::string ok;
  std::string cancel;
};

// Answers the next modal message box with `answer` once it is up, noting what it showed.
void AnswerNextBox(QMessageBox::StandardButton answer, SeenBox* seen) {
  QTimer::singleShot(0, [answer, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      // Not up yet: look again on the next turn of the loop.
      AnswerNextBox(answer, seen);
      return;
    }
    seen->title = box->windowTitle().toStdString();
    seen->text = box->text().toStdString();
    seen->icon = box->icon();
    seen->ok = box->button(QMessageBox::Ok)->text().toStdString();
    seen->cancel = box->button(QMessageBox::Cancel)->text().toStdString();
    box->button(answer)->click();
  });
}

TEST(PageMessages, AskShowsAJapaneseOkCancelQuestion) {
  tolvan::testing::OffscreenApp();
  const struct {
    QMessageBox::StandardButton answer;
    bool yes;
  } cases[] = {{QMessageBox::Ok, true}, {QMessageBox::Cancel, false}};
  for (const auto& c : cases) {
    SeenBox seen;
    AnswerNextBox(c.answer, &seen);
    EXPECT_EQ(MessageBoxMessages().Ask(nullptr, "確認", "削除しますか？"), c.yes);
    EXPECT_EQ(seen.title, "確認");
    EXPECT_EQ(seen.text, "削除しますか？");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.ok, "OK");
    EXPECT_EQ(seen.cancel, "キャンセル");
  }
}

}  // namespace
}  // namespace tolvan::pages
