// BuildProgress: what the rule builder asks of its progress display (CProgressDialog's
// operations), so the same builder runs behind a Qt dialog in the editor, a progress bar
// on the installer's terminal, or nothing at all in tests and scripts.
//
// The worker sets texts from its own thread while the main thread is inside Run, so
// SetHeading and SetDetail must be callable from any thread at any time.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/sync_event.h"

namespace tolvan::builder {

class BuildProgress {
 public:
  virtual ~BuildProgress() = default;

  // Waits up to `delay_ms` for `done`; when it is not set by then (or the delay is 0),
  // shows the progress until it is. Returns once `done` is set. A display that ends
  // before that (the cancel button, the window closed) sets `cancel` and goes on waiting
  // for `done`: the worker always finishes before Run returns.
  virtual void Run(CSyncEvent& cancel, CSyncEvent& done, std::string_view caption,
                   uint32_t delay_ms, bool show_cancel) = 0;
  virtual void SetHeading(std::string_view text) = 0;
  virtual void SetDetail(std::string_view text) = 0;
  // The window a plug-in's dialog is shown over: `given`, else what the display knows as
  // the program's main window, else none (the desktop).
  virtual void* ParentWindow(void* given) { return given; }
};

// No display: Run only waits for the done event.
class SilentProgress : public BuildProgress {
 public:
  void Run(CSyncEvent& cancel, CSyncEvent& done, std::string_view caption, uint32_t delay_ms,
           bool show_cancel) override {
    (void)cancel, (void)caption, (void)delay_ms, (void)show_cancel;
    done.Wait(kWaitInfinite);
  }
  void SetHeading(std::string_view) override {}
  void SetDetail(std::string_view) override {}
};

}  // namespace tolvan::builder
