// CRunningProcessFinder: the running-program picker's list, without a window. One item
// per program path (compared without regard to case) with the title of one of its visible
// windows, a running flag and a resident flag (no visible top-level window). A refresh
// marks every item ended, then records each running process as running and resident and
// each titled window as running and not resident; items live as long as the finder, so a
// program that ends stays listed as ended. Also the counting and the message of "追加".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/workspace_string_list.h"

namespace tolvan::pages {

// One process as the system lists it.
struct RunningProcess {
  uint32_t pid = 0;
  std::string program_path;
};

// One top-level window of the desktop.
struct DesktopWindow {
  uint32_t pid = 0;
  std::string title;
};

struct RunningProgramItem {
  std::string path;
  std::string window_text;
  bool running = false;
  bool resident = false;
};

class CRunningProcessFinder {
 public:
  void Refresh(const std::vector<RunningProcess>& processes,
               const std::vector<DesktopWindow>& windows);
  // The items to show: not those ended while `show_ended` is off, nor those resident
  // while `show_resident` is off; in order of first sight.
  std::vector<const RunningProgramItem*> Visible(bool show_ended, bool show_resident) const;
  const std::vector<RunningProgramItem>& Items() const { return items_; }

 private:
  RunningProgramItem& ItemFor(const std::string& path);

  std::vector<RunningProgramItem> items_;
  // Position in items_ by path folded to lower case: a refresh costs one look-up per
  // process however many programs (a user can start thousands) have been seen.
  std::unordered_map<std::string, size_t> by_path_;
};

// Appends each path to `target` unless it is there already (ignoring case).
struct AddProgramsResult {
  int added = 0;
  int present = 0;
};
AddProgramsResult AddPrograms(const CWorkspaceStringList& target,
                              const std::vector<std::string>& paths);

// The message after "追加": for one program "プログラムを追加しました。" or
// "プログラムはすでに追加されています。" (then `warning` is set); for several the count of
// added programs and, when some were present, a second line with their count.
std::string AddProgramsMessage(const AddProgramsResult& result, int selected, bool* warning);

}  // namespace tolvan::pages
