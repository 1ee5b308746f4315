/*
 * Turns one protect rule's stored values into the texts and check box states of the rule edit
 * dialog's pages, and writes the check boxes back. The Read functions fetch values with
 * GetRuleText, GetRuleInt and GetRuleListItems. When a list is empty they put in a fixed
 * placeholder text; otherwise pattern lists go through JoinTrimmed and path lists through
 * NumberedLines. The Write functions set only the matching integers with SetRuleInt and keep no
 * state between calls.
 */
#include "editor/pages/rule_edit_texts.h"

#include <cstdio>

#include "common/setting_layout.h"
#include "editor/pages/rule_page_texts.h"
#include "editor/templates/category_info.h"

namespace tolvan::pages {

// Items are joined with single spaces first and only the two ends are trimmed, so an empty inner
// item keeps both separators: {"*.x", "", "*.y"} gives "*.x  *.y".
std::string JoinTrimmed(const std::vector<std::string>& items) {
  std::string joined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += items[i];
  }
  // White space of every kind, as a hand-written list may carry a tab or a line break.
  constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
  size_t first = joined.find_first_not_of(kWhiteSpace);
  // npos means the joined text is all white space, or empty when the list is empty. Returning here
  // keeps last - first + 1 from being worked out from npos.
  if (first == std::string::npos) return {};
  size_t last = joined.find_last_not_of(kWhiteSpace);
  // Example: "\t*.odt" and "*.ods\r\n" join to "\t*.odt *.ods\r\n", with first 1 and last 11, so
  // 11 characters, "*.odt *.ods", are kept.
  return joined.substr(first, last - first + 1);
}

std::string NumberedLines(const std::vector<std::string>& items) {
  std::string lines;
  for (size_t i = 0; i < items.size(); ++i) {
    // Formatted in pieces so that a path of any length is kept whole.
    char number[32];
    // Counting starts at 1, so the third item gets "[3] ". The cast matches %d, and 32 bytes hold
    // any int with its brackets and space.
    std::snprintf(number, sizeof(number), "[%d] ", static_cast<int>(i + 1));
    lines += number;
    lines += items[i];
    // Every line, the last one included, ends in "\r\n". An empty list gives "".
    lines += "\r\n";
  }
  return lines;
}

BasicPageTexts ReadBasicPage(const CProtectRule& rule,
                             const CProtectRuleTemplateManager& templates) {
  BasicPageTexts texts;
  texts.rule_name = GetRuleText(rule, layout::kTitle);
  CCategoryInfo category;
  std::string category_name = GetRuleText(rule, layout::kCategory);
  // Only a result of 0 from GetCategory counts as found, and then the filled-in category's title
  // is shown. Any other result shows kUnknownCategory, as for the test's category "Gone".
  texts.category = templates.GetCategory(category_name, category) == 0
                       ? category.GetTitle()
                       : std::string(kUnknownCategory);
  texts.description = GetRuleText(rule, layout::kInfo);
  // Only an EventType exactly equal to kEventTypeFileAccess makes a file rule. Any other text is
  // shown with the registry target.
  bool file_rule = GetRuleText(rule, layout::kEventType) == layout::kEventTypeFileAccess;
  texts.target = std::string(file_rule ? kTargetFileSystem : kTargetRegistry);
  if (!file_rule) {
    // A registry rule never reads its file list, so patterns stored there are not shown: the
    // test's registry rule holds "*.x" yet shows "-".
    texts.extensions = std::string(kNoExtensionForRegistry);
  } else {
    std::vector<std::string> files = GetRuleListItems(rule, layout::kProtectFileList);
    texts.extensions = files.empty() ? std::string(kAllFileTypes) : JoinTrimmed(files);
  }
  // The path list is read for both kinds of rule.
  std::vector<std::string> paths = GetRuleListItems(rule, layout::kProtectPathList);
  texts.paths = paths.empty() ? std::string(kWholeComputer) : NumberedLines(paths);
  return texts;
}

ExclusionPageState ReadExclusionPage(const CProtectRule& rule) {
  ExclusionPageState state;
  // Any non-zero integer reads as checked.
  state.accept_exclusion_program = GetRuleInt(rule, layout::kAcceptExclusionProgram) != 0;
  state.accept_service = GetRuleInt(rule, layout::kAcceptService) != 0;
  state.accept_explorer = GetRuleInt(rule, layout::kAcceptExplorer) != 0;
  std::vector<std::string> files = GetRuleListItems(rule, layout::kExclusionFileList);
  // An empty extension list and an empty path list show the same kNothingExcluded text.
  state.extensions = files.empty() ? std::string(kNothingExcluded) : JoinTrimmed(files);
  std::vector<std::string> paths = GetRuleListItems(rule, layout::kExclusionPathList);
  state.paths = paths.empty() ? std::string(kNothingExcluded) : NumberedLines(paths);
  return state;
}

// Only the three check boxes are stored. The extension and path texts in state are ignored.
void WriteExclusionPage(const CProtectRule& rule, const ExclusionPageState& state) {
  SetRuleInt(rule, layout::kAcceptExclusionProgram, state.accept_exclusion_program ? 1 : 0);
  SetRuleInt(rule, layout::kAcceptService, state.accept_service ? 1 : 0);
  SetRuleInt(rule, layout::kAcceptExplorer, state.accept_explorer ? 1 : 0);
}

SecurityPageState ReadSecurityPage(const CProtectRule& rule) {
  SecurityPageState state;
  // The check box is the inverse of the stored value: it is checked only when RuntimeRuleUpdate is
  // 0.
  state.deny_unlisted = GetRuleInt(rule, layout::kRuntimeRuleUpdate) == 0;
  state.unload_protect = GetRuleInt(rule, layout::kUnloadProtect) != 0;
  return state;
}

void WriteSecurityPage(const CProtectRule& rule, const SecurityPageState& state) {
  SetRuleInt(rule, layout::kRuntimeRuleUpdate, state.deny_unlisted ? 0 : 1);
  // AcceptIfNoUI is always written as the opposite of RuntimeRuleUpdate, but ReadSecurityPage
  // never reads it. A read followed by a write therefore sets it from RuntimeRuleUpdate alone.
  SetRuleInt(rule, layout::kAcceptIfNoUI, state.deny_unlisted ? 1 : 0);
  SetRuleInt(rule, layout::kUnloadProtect, state.unload_protect ? 1 : 0);
}

std::string ProgramFileName(std::string_view path) {
  // Both '/' and '\\' count as separators. A path ending in one gives "", and a path with none is
  // returned whole.
  size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace tolvan::pages
