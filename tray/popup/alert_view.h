// AlertView: everything the alert popup shows, filled from an alert packet by the popup's
// rules (defaults for missing keys, the file and registry forms of the target, the program
// line and developer, the test flag). Plain data and a plain function, so every rule is
// tested without a window; texts keep "\r\n" line breaks and "%B" markers as they stand.
#pragma once

#include <string>

#include "tray/popup/popup_facts.h"

namespace tolvan {
class CCommandPacket;
}

namespace tolvan::popup {

struct AlertView {
  bool file_rule = true;
  std::string window_title;
  std::string heading;
  std::string rule_title;
  std::string rule_description;
  std::string rule_icon_file;  // program folder + "Template/" + IconPath; empty without one
  std::string target_label;
  std::string target_line;
  std::string target_details;
  bool target_is_folder = false;
  std::string program_line;
  std::string program_details;
  std::string process_path;
  bool test = false;  // every answer only shows the test notice
};

AlertView FillAlertView(const CCommandPacket& alert, PopupFacts& facts);

// Fills `alert` with the test popup's sample data.
void BuildSampleAlert(CCommandPacket& alert);

// The last component of `path` ('/' and '\' both separate): a path ending in a separator
// gives the folder's name; a root ("/", "C:\") gives itself.
std::string DisplayName(const std::string& path);

// The program line: the display name of `program`, followed by " (description)" when the
// program has a description.
std::string ProgramLine(const std::string& program, const ProgramFacts& about);

// A registry path under HKU with its second component (the user's hive) replaced by "...".
std::string ShortRegistryPath(const std::string& path);

}  // namespace tolvan::popup
