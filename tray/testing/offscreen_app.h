// The one QApplication of a widget test program, on the offscreen platform unless the
// environment names another one (the screenshot test runs under Xvfb).
#pragma once

class QApplication;

namespace tolvan::testing {

QApplication& OffscreenApp();

// Runs the application's event loop until `ms` have passed (queued events and timers run).
void ProcessEventsFor(int ms);

}  // namespace tolvan::testing
