// The one QApplication of a widget test program, on the offscreen platform unless the
// environment names another one (the screenshot test runs under Xvfb).
#pragma once

class QApplication;

namespace tolvan::testing {

QApplication& OffscreenApp();

// Runs the application's event loop until `ms` have passed (queued events and timers run).
void ProcessEventsFor(int ms);

// Makes Noto Sans CJK JP (13 pixels) the application's font when it is installed, so that
// pictures of the Japanese texts look as they do on a desktop.
void UseCjkFont();

}  // namespace tolvan::testing
