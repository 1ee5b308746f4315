// Test support of the log viewer: event log files written the service's way (the same
// record formatter), and prompts that record instead of blocking.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "common/workspace_node.h"
#include "editor/logview/editor_prompts.h"
#include "service/log/log_record.h"

namespace tolvan::logview::testing {

// The record of entry number `n` (1 = the oldest), with a LogText that names it.
inline std::string NumberedRecord(int n, const std::string& type = "Block") {
  CKeyDataArray keys;
  keys.push_back({"CheckFile", "/home/sato/docs/file" + std::to_string(n) + ".txt"});
  keys.push_back({"ProcessFile", "/usr/bin/prog" + std::to_string(n)});
  keys.push_back({"BlockedRuleTitle", "Rule " + std::to_string(n)});
  keys.push_back({"Date", "2026/12/12 09:30:00"});
  keys.push_back({"LogType", type});
  keys.push_back({"LogText", "entry " + std::to_string(n)});
  return FormatLogRecord(keys);
}

// Writes entries 1..count (oldest first) to `path`.
inline void WriteNumberedLog(const std::string& path, int count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int n = 1; n <= count; ++n) out << NumberedRecord(n);
}

class RecordingPrompts : public EditorPrompts {
 public:
  bool AskOkCancel(std::string_view title, std::string_view text) override {
    asked.push_back(std::string(title) + "|" + std::string(text));
    return answer;
  }
  bool AskYesNo(std::string_view title, std::string_view text) override {
    asked.push_back(std::string(title) + "|" + std::string(text));
    return answer;
  }
  void Show(std::string_view title, std::string_view text, Icon) override {
    shown.push_back(std::string(title) + "|" + std::string(text));
  }
  void Beep() override { beeps++; }

  bool answer = true;
  std::vector<std::string> asked;
  std::vector<std::string> shown;
  int beeps = 0;
};

}  // namespace tolvan::logview::testing
