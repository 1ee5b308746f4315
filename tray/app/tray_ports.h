// What the tray's logic asks of its desktop: the notification icon, message boxes, timers,
// a monotonic clock, starting the editor and ending the program. The Qt window implements
// these; the tests use recording fakes.
#pragma once

#include <functional>
#include <string>

#include "tray/app/tray_texts.h"

namespace tolvan::tray {

class TrayDesktop {
 public:
  virtual ~TrayDesktop() = default;
  virtual void SetIcon(int icon) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  // An empty title and text clear a balloon on show.
  virtual void ShowBalloon(const std::string& title, const std::string& text, BalloonIcon icon) = 0;
  // An OK/Cancel question; `answer` runs later with true for OK.
  virtual void Ask(const std::string& title, const std::string& text,
                   std::function<void(bool ok)> answer) = 0;
  // An error box with the exclamation icon; never blocks the tray.
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
  virtual void StartTimer(int id, int interval_ms) = 0;
  virtual void StopTimer(int id) = 0;
  // Milliseconds of a monotonic clock: it never wraps and never jumps with the wall clock.
  virtual long long NowMs() = 0;
  // Starts the editor from the program folder; an empty text, or why it could not.
  virtual std::string StartEditor() = 0;
  // Ends the program (the hidden window is destroyed).
  virtual void Quit() = 0;
  // True while the process that waits for the alert still runs (pid from the alert).
  virtual bool ProcessRuns(int pid) = 0;
};

}  // namespace tolvan::tray
