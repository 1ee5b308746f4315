/*
 * Keeps the picker's list of programs across refreshes and does the counting and the message of
 * "追加". Items live in `items_` in order of first sight, and `by_path_` maps each path, folded to
 * lower case, to its index there, so each refresh finds the old item instead of adding a second
 * one. Refresh first marks every item not running, then walks the processes and then the windows,
 * which is why a program that is no longer seen keeps its last title but shows as ended. Visible
 * only filters the stored items. AddPrograms and AddProgramsMessage stand apart from the finder:
 * the first writes into the target list, and the second turns its counts into text.
 */
#include "editor/pages/running_program_list.h"

#include <cstdio>
#include <unordered_map>

#include "editor/pages/rule_page_texts.h"

namespace tolvan::pages {

namespace {

// The key under which EqualsIgnoreCase paths meet.
std::string FoldedPath(std::string_view path) {
  // Only ASCII 'A' to 'Z' are lowered. Every other byte stays as it is, including those of
  // multibyte UTF-8, so "É" and "é" stay different keys.
  std::string folded(path);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

RunningProgramItem& CRunningProcessFinder::ItemFor(const std::string& path) {
  // A new path gets the current size as its index, which is the slot push_back is about to fill. A
  // path that differs only in case finds the old entry, and the item keeps the spelling seen
  // first.
  auto [at, added] = by_path_.try_emplace(FoldedPath(path), items_.size());
  if (added) items_.push_back(RunningProgramItem{path, {}, false, false});
  // The map stores an index, not a pointer, because a later push_back may reallocate `items_`.
  return items_[at->second];
}

void CRunningProcessFinder::Refresh(const std::vector<RunningProcess>& processes,
                                    const std::vector<DesktopWindow>& windows) {
  // Only a program seen in this refresh becomes running again; every other item stays as ended.
  for (RunningProgramItem& item : items_) item.running = false;
  std::unordered_map<uint32_t, size_t> by_pid;
  for (const RunningProcess& process : processes) {
    // A process whose path could not be read is skipped and never becomes an item.
    if (process.program_path.empty()) continue;
    RunningProgramItem& item = ItemFor(process.program_path);
    item.running = true;
    // A process counts as resident until one of its titled windows is found in the loop below.
    item.resident = true;
    item.window_text.clear();
    // The index is stored rather than the reference, because the next ItemFor call may move the
    // items.
    by_pid[process.pid] = static_cast<size_t>(&item - items_.data());
  }
  for (const DesktopWindow& window : windows) {
    // Untitled windows, "Program Manager" and windows whose pid matches no listed process are all
    // ignored. When one pid has several windows, the last one in the list gives the title.
    if (window.title.empty() || window.title == "Program Manager") continue;
    auto found = by_pid.find(window.pid);
    if (found == by_pid.end()) continue;
    RunningProgramItem& item = items_[found->second];
    item.running = true;
    item.resident = false;
    item.window_text = window.title;
  }
}

std::vector<const RunningProgramItem*> CRunningProcessFinder::Visible(bool show_ended,
                                                                      bool show_resident) const {
  std::vector<const RunningProgramItem*> shown;
  for (const RunningProgramItem& item : items_) {
    if (!item.running && !show_ended) continue;
    if (item.resident && !show_resident) continue;
    shown.push_back(&item);
  }
  return shown;
}

AddProgramsResult AddPrograms(const CWorkspaceStringList& target,
                              const std::vector<std::string>& paths) {
  AddProgramsResult result;
  for (const std::string& path : paths) {
    // A negative result from Find means the path is not in the list yet.
    if (target.Find(path, 1) >= 0) {
      ++result.present;
    } else {
      target.Add(path, 1, 1);
      ++result.added;
    }
  }
  return result;
}

std::string AddProgramsMessage(const AddProgramsResult& result, int selected, bool* warning) {
  *warning = false;
  if (selected == 1) {
    *warning = result.added == 0;
    return std::string(*warning ? kProgramAlreadyAdded : kProgramAdded);
  }
  // Each line is formatted into 128 bytes; snprintf cuts anything longer instead of writing past
  // the buffer.
  char line[128];
  std::snprintf(line, sizeof(line), kProgramsAddedFormat, result.added);
  std::string text = line;
  if (result.present > 0) {
    std::snprintf(line, sizeof(line), kProgramsPresentFormat, result.present);
    text += "\r\n";
    text += line;
  }
  return text;
}

}  // namespace tolvan::pages
