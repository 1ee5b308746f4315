/*
 * Runs the real dialogs with a RecordingPrompter in place of message boxes, so each Warn or
 * Confirm is logged as "title|text" and Confirm answers from `answer`. The tests call accept()
 * directly instead of clicking, and read result() to see whether the dialog would close. App()
 * makes the one QApplication on first use, and each test calls it before building widgets. The
 * screenshot test runs only when TOLVAN_SCREENSHOT_DIR is set.
 */
#include "plugins/folder/qt/haldor_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/scratch_folder_testing.h"
#include "plugins/folder/haldor_texts.h"

// fontconfig and D-Bus (under a display) keep their caches until the process ends; they
// are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace tolvan::haldor {
namespace {

namespace fs = std::filesystem;

// One application for the whole test program: offscreen, unless a screenshot is wanted
// (then the display the test runs under, e.g. xvfb-run's).
QApplication* App() {
  // Static, because QApplication keeps referring to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "haldor_test";
  static char* argv[] = {name, nullptr};
  // The lambda runs once per process; the application is never deleted.
  static QApplication* app = [] {
    // The platform is chosen when QApplication is constructed, so the variable must be set before
    // it.
    if (std::getenv("TOLVAN_SCREENSHOT_DIR") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return app;
}

class RecordingPrompter : public PathPrompter {
 public:
  void Warn(std::string_view title, std::string_view text) override {
    shown.push_back(std::string(title) + "|" + std::string(text));
  }
  bool Confirm(std::string_view title, std::string_view text) override {
    shown.push_back(std::string(title) + "|" + std::string(text));
    return answer;
  }
  std::vector<std::string> shown;
  bool answer = true;
};

std::vector<std::string> LabelTexts(QWidget* dialog) {
  std::vector<std::string> texts;
  // The tests index these in creation order: 0 is the explanation and 1 the path caption.
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    texts.push_back(label->text().toStdString());
  }
  return texts;
}

TEST(HaldorDialogs, PathDialogKeepsOnlyAReviewedPath) {
  App();
  test_support::ScratchFolder scratch("haldor_dialog");
  const std::string& pattern = scratch.Path();
  ASSERT_FALSE(pattern.empty());
  RecordingPrompter prompter;
  FolderFacts facts = FolderFacts::OfThisMachine();
  facts.mounts.clear();
  CPathSelectDialog dialog(nullptr, facts, &prompter);
  EXPECT_EQ(dialog.windowTitle().toStdString(), kPathDialogTitle);
  std::vector<std::string> labels = LabelTexts(&dialog);
  // The caption marker is gone and the caption is bold.
  EXPECT_EQ(labels[1], "保護するフォルダのパス:");
  EXPECT_TRUE(dialog.findChildren<QLabel*>()[1]->font().bold());

  // An empty field makes ReviewPath warn once with kBadPathTitle and kEmptyPath and keep nothing.
  dialog.PathEdit()->setText(QString());
  dialog.accept();
  // result() is still Rejected, its value before any accept, so the dialog would stay open.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);  // stays open
  EXPECT_EQ(prompter.shown,
            std::vector<std::string>{std::string(kBadPathTitle) + "|" + std::string(kEmptyPath)});

  dialog.SetPath(pattern);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The scratch path comes back with the separator appended.
  EXPECT_EQ(dialog.Path(), pattern + "/");
}

TEST(HaldorDialogs, InfoDialogWantsAName) {
  App();
  RecordingPrompter prompter;
  CSetInfoDialog dialog(nullptr, "保護フォルダ \"Data\"", "説明", &prompter);
  EXPECT_EQ(dialog.windowTitle().toStdString(), kInfoDialogTitle);
  EXPECT_EQ(dialog.Name(), "保護フォルダ \"Data\"");
  dialog.NameEdit()->setText(QString());
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The warning has an empty title, hence the bare "|" prefix.
  EXPECT_EQ(prompter.shown, std::vector<std::string>{"|" + std::string(kNameMissing)});
  dialog.NameEdit()->setText(QStringLiteral("New"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Name(), "New");
  EXPECT_EQ(dialog.Info(), "説明");
}

// Regenerates docs/images/haldor_*.png: run under a display with TOLVAN_SCREENSHOT_DIR set,
//   xvfb-run -a env TOLVAN_SCREENSHOT_DIR=docs/images
//     build/asan/plugins/folder/qt/tolvan_haldor_qt_test --gtest_filter='*Screenshot*'
TEST(HaldorDialogs, Screenshot) {
  const char* dir = std::getenv("TOLVAN_SCREENSHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "TOLVAN_SCREENSHOT_DIR not set: no screenshot wanted";
  App();
  // A default FolderFacts and no prompter suffice, since nothing is accepted here.
  FolderFacts facts;
  CPathSelectDialog path_dialog(nullptr, facts);
  path_dialog.SetPath("/srv/data/Projects/");
  path_dialog.show();
  CSetInfoDialog info_dialog(nullptr, "保護フォルダ \"Projects\"",
                             "フォルダ \"Projects\" 内のファイルを全て保護します。");
  info_dialog.show();
  // Gives the dialogs event-loop turns to lay out and paint before they are grabbed.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_TRUE(path_dialog.grab().save(QString::fromUtf8(dir) + "/haldor_path_dialog.png"));
  EXPECT_TRUE(info_dialog.grab().save(QString::fromUtf8(dir) + "/haldor_info_dialog.png"));
}

}  // namespace
}  // namespace tolvan::haldor
