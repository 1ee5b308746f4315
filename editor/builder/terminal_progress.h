// TerminalProgress: the rule builder's progress where there is no display (the installer
// run from a shell, scripts): on a terminal one line redrawn in place, a moving bar with
// the caption's heading and the detail (the work has no known end, so the bar shows that
// it is alive, not how far it got); elsewhere (a log, a pipe) each new heading once, as a
// line of its own. Nothing is written for work that ends within the delay.
//
// The terminal offers no cancel button: an installer stopped with Ctrl-C ends as a whole.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "editor/builder/build_progress.h"

namespace tolvan::builder {

class TerminalProgress : public BuildProgress {
 public:
  // `out` is written to (stderr by default); `interactive` redraws one line in place,
  // `columns` wide.
  explicit TerminalProgress(std::FILE* out = stderr);
  TerminalProgress(std::FILE* out, bool interactive, unsigned columns);

  void Run(CSyncEvent& cancel, CSyncEvent& done, std::string_view caption, uint32_t delay_ms,
           bool show_cancel) override;
  void SetHeading(std::string_view text) override;
  void SetDetail(std::string_view text) override;

  // The line drawn at `tick` (for tests): "[  ====  ] heading  detail", cut to the width.
  std::string Line(unsigned tick);

 private:
  std::FILE* out_;
  bool interactive_;
  unsigned columns_;
  std::mutex lock_;
  std::string heading_;  // guarded by lock_
  std::string detail_;   // guarded by lock_
};

// `text` cut to at most `columns` terminal cells (wide characters take two), never inside
// a UTF-8 sequence.
std::string FitToColumns(std::string_view text, unsigned columns);

}  // namespace tolvan::builder
