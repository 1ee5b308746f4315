// A PopupFacts whose answers a test sets: known targets and programs, a fixed folder.
#pragma once

#include <map>
#include <string>

#include "tray/popup/popup_facts.h"

namespace tolvan::popup {

// Lookups match the path string exactly. Any other path gets default-built facts: not found, no
// size, no time, and no description or developer.
class FakePopupFacts : public PopupFacts {
 public:
  std::string folder = "/opt/Orvantis/Tolvan/";
  std::map<std::string, TargetFacts> targets;
  std::map<std::string, ProgramFacts> programs;

  std::string ProgramFolder() override { return folder; }
  TargetFacts LookUpTarget(const std::string& path) override {
    auto found = targets.find(path);
    return found == targets.end() ? TargetFacts{} : found->second;
  }
  ProgramFacts DescribeProgram(const std::string& path) override {
    auto found = programs.find(path);
    return found == programs.end() ? ProgramFacts{} : found->second;
  }
  // A time prints as "T" plus its number (5 gives "T5"), and 0 gives empty text, matching the
  // interface's "empty when unknown".
  std::string LocalTimeText(std::time_t time) override {
    std::string text;
    if (time != 0) text.append(1, 'T').append(std::to_string(time));
    return text;
  }
};

}  // namespace tolvan::popup
