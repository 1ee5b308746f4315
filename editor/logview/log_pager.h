// LogPager: the page logic of the log viewer, without widgets. Page 0 holds the newest 50
// entries. "次へ" moves on only from a full page, "前へ" only from a page above 0; a
// refused move tells the caller to beep. The header text names the first and last entry
// number of the page ("0 - 0" for an empty first page).
#pragma once

#include <string>
#include <vector>

#include "editor/logview/log_manager.h"

namespace tolvan::logview {

class LogPager {
 public:
  explicit LogPager(CLogReader& reader) : reader_(reader) {}

  // Reads the current page again. false with error() set when the log could not be read
  // (the page is then empty).
  bool Refresh();
  // false (beep): not a full page; nothing changes.
  bool Next();
  // false (beep): already on page 0.
  bool Previous();

  int page() const { return page_; }
  const std::vector<LogEntry>& entries() const { return entries_; }
  const std::string& error() const { return error_; }
  // "%d - %d 件目を表示中" with this page's numbers.
  std::string HeaderText() const;

 private:
  CLogReader& reader_;
  int page_ = 0;
  std::vector<LogEntry> entries_;
  std::string error_;
};

}  // namespace tolvan::logview
