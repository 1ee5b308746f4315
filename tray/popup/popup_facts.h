// What the popup needs to know about the machine beyond the alert itself: the program
// folder, a target file's size and times, and a program's description and developer. The
// popup's logic asks only through this interface, so its fill rules are tested with a fake;
// SystemPopupFacts() asks this machine.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tolvan::popup {

struct TargetFacts {
  bool found = false;
  bool is_folder = false;
  int64_t size = 0;
  // The later of the last change and the creation time; 0 when unknown.
  std::time_t time = 0;
};

struct ProgramFacts {
  std::string description;  // empty when unknown
  std::string developer;    // empty when unknown
};

class PopupFacts {
 public:
  virtual ~PopupFacts() = default;
  // The folder of the running tray program, with a trailing '/'.
  virtual std::string ProgramFolder() = 0;
  virtual TargetFacts LookUpTarget(const std::string& path) = 0;
  virtual ProgramFacts DescribeProgram(const std::string& path) = 0;
  // `time` as local time "%Y/%m/%d %H:%M:%S"; empty when it cannot be converted.
  virtual std::string LocalTimeText(std::time_t time) = 0;
};

PopupFacts& SystemPopupFacts();

}  // namespace tolvan::popup
