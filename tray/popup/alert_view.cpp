/*
 * Turns a service alert packet into the texts a popup shows. FillAlertView reads the rule, target
 * and process sections of the Attached data, with a default for each missing value. It picks leak
 * or intrusion wording from the rule type and formats the target as a file, using PopupFacts
 * lookups, or as a registry key. The program folder from PopupFacts places the rule icon and marks
 * alerts raised by GuardTest as tests. BuildSampleAlert fills a packet with the same keys from
 * sample texts.
 */
#include "tray/popup/alert_view.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "common/command_packet.h"
#include "common/workspace_access.h"
#include "tray/popup/popup_texts.h"

namespace tolvan::popup {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           // Each byte is cast to unsigned char before std::tolower, which keeps bytes above 127
           // valid arguments; case folding is per byte.
           return std::tolower(x) == std::tolower(y);
         });
}

void FillFileTarget(AlertView& view, const std::string& path, PopupFacts& facts) {
  std::string size_and_date;
  // Paths shorter than four characters, such as "/" or "C:\", are shown as a folder without any
  // lookup.
  if (path.size() < 4) {
    size_and_date = kNoSizeNoDate;
    view.target_is_folder = true;
  } else {
    TargetFacts target = facts.LookUpTarget(path);
    // A path that is not found leaves target_is_folder unchanged.
    if (!target.found) {
      size_and_date = kNoSizeNoDate;
    } else {
      std::string date = facts.LocalTimeText(target.time);
      view.target_is_folder = target.is_folder;
      if (target.is_folder) {
        size_and_date = "サイズ: --, 更新日: " + date;
      } else {
        char size[32];
        // PRId64 prints the 64-bit size whatever width long has on the platform.
        std::snprintf(size, sizeof(size), "%" PRId64, target.size);
        size_and_date = std::string("サイズ: ") + size + " バイト, 更新日: " + date;
      }
    }
  }
  view.target_line = DisplayName(path);
  if (view.target_is_folder) view.target_line += kFolderSuffix;
  // The details are the size and date line, then CRLF, then the full path.
  view.target_details = size_and_date + "\r\n" + path;
}

}  // namespace

std::string DisplayName(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  // A path of separators only, or one like "C:\" whose last character before the trailing
  // separators is a colon, is returned whole.
  if (end == 0 || (end < path.size() && path[end - 1] == ':')) return path;  // a root
  size_t start = end;
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::string ProgramLine(const std::string& program, const ProgramFacts& about) {
  std::string line = DisplayName(program);
  if (!about.description.empty()) line += " (" + about.description + ")";
  return line;
}

std::string ShortRegistryPath(const std::string& path) {
  // Only paths under "HKU\" are shortened. The part up to the next backslash is hidden, so
  // "HKU\X\Software" becomes "HKU\...\Software".
  if (path.rfind("HKU\\", 0) != 0) return path;
  size_t hive_end = path.find('\\', 4);
  // With no further backslash, the whole remainder is hidden.
  if (hive_end == std::string::npos) return "HKU\\...";
  return "HKU\\..." + path.substr(hive_end);
}

AlertView FillAlertView(const CCommandPacket& alert, PopupFacts& facts) {
  AlertView view;
  const CWorkspaceAccess& attached = alert.GetAttached();
  CWorkspaceAccess rule = attached.GetChild("ProtectRule");
  CWorkspaceAccess edit = rule.GetChild("EditInfo");
  CWorkspaceAccess description = edit.GetChild("Description");
  std::string target = attached.GetChild("TargetInfo").GetString("TargetPath", "");
  std::string program = attached.GetChild("ProcessInfo").GetString("ProcessPath", kUnknown);
  // A packet without RuleType is treated as a leak alert.
  std::string rule_type = edit.GetString("RuleType", kRuleTypeLeakGuard);
  std::string icon = description.GetString("IconPath", "");
  // A packet without EventType is treated as a file access, so the target is shown as a file.
  std::string event_type = rule.GetChild("ProtectInfo").GetString("EventType", kEventTypeFileAccess);

  bool leak = rule_type == kRuleTypeLeakGuard;
  view.window_title = leak ? kTitleLeak : kTitleIntrusion;
  view.heading = leak ? kHeadingLeak : kHeadingIntrusion;
  view.rule_title = description.GetString("Title", kUnknown);
  view.rule_description = description.GetString("Info", kUnknown);
  std::string folder = facts.ProgramFolder();
  if (!icon.empty()) {
    // The icon is given with backslashes; they become '/' before it is joined under Template/ in
    // the program folder.
    std::replace(icon.begin(), icon.end(), '\\', '/');
    view.rule_icon_file = folder + "Template/" + icon;
  }

  view.file_rule = event_type == kEventTypeFileAccess;
  view.target_label = view.file_rule ? kLabelFile : kLabelRegistry;
  if (view.file_rule) {
    FillFileTarget(view, target, facts);
  } else {
    view.target_line = ShortRegistryPath(target);
    view.target_details = std::string(kSystemRegistry) + "\r\n" + target;
  }

  ProgramFacts about = facts.DescribeProgram(program);
  view.process_path = program;
  view.program_line = ProgramLine(program, about);
  std::string developer = about.developer.empty() ? std::string(kUnknownDeveloper) : about.developer;
  view.program_details = developer + "\r\n" + program;
  // The popup is a test only when the process path matches GuardTest in the program folder,
  // ignoring ASCII case.
  view.test = EqualNoCase(program, folder + std::string(kGuardTestProgram));
  return view;
}

void BuildSampleAlert(CCommandPacket& alert) {
  const CWorkspaceAccess& attached = alert.GetAttached();
  // Only the keys FillAlertView reads are set; RuleType and EventType stay absent, so the sample
  // shows as a file leak alert by those defaults.
  attached.GetChild("TargetInfo").SetString("TargetPath", kSampleTargetPath);
  attached.GetChild("ProcessInfo").SetString("ProcessPath", kSampleProcessPath);
  CWorkspaceAccess description =
      attached.GetChild("ProtectRule").GetChild("EditInfo").GetChild("Description");
  description.SetString("IconPath", kSampleIconPath);
  description.SetString("Title", kSampleRuleTitle);
  description.SetString("Info", kSampleRuleInfo);
}

}  // namespace tolvan::popup
