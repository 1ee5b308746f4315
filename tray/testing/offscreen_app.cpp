/*
 * Holds the one QApplication of a test program, made on first use and never destroyed, with
 * helpers that make sure it exists first.
 */
#include "tray/testing/offscreen_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontDatabase>
#include <cstdlib>

namespace tolvan::testing {

QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "tolvan_tray_test";
  static char* argv[] = {name, nullptr};
  // The platform must be chosen before the QApplication is made; a value already set, as under
  // Xvfb, is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void ProcessEventsFor(int ms) {
  OffscreenApp();
  QElapsedTimer timer;
  timer.start();
  do {
    // Each pass waits up to 10 ms for events, and it runs at least once even when ms is 0.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (timer.elapsed() < ms);
}

void UseCjkFont() {
  OffscreenApp();
  for (const QString& family : QFontDatabase::families()) {
    if (family.startsWith(QStringLiteral("Noto Sans CJK JP"))) {
      QFont font(family);
      font.setPixelSize(13);
      QApplication::setFont(font);
      return;
    }
  }
}

}  // namespace tolvan::testing

// Fontconfig keeps its caches until the process ends; that is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\n";
}
