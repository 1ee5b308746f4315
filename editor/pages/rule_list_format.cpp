/*
 * Builds what a rule page lists. ReadRuleList walks the ProtectRule children while holding the
 * workspace mutex, keeps those of one rule type and, optionally, one category, and turns each into
 * a RuleListEntry through ReadRuleListEntry. FindListedRule checks an entry's remembered position
 * and name again under the same lock. BuildCategoryChoices gathers the categories named by rules
 * of one type and offers the catalogue categories found among them, in catalogue order.
 */
#include "editor/pages/rule_list_format.h"

#include <algorithm>
#include <mutex>

#include "common/setting_layout.h"
#include "editor/pages/rule_page_texts.h"
#include "editor/templates/category_info.h"

namespace tolvan::pages {

std::string FormatRuleDescription(std::string_view info) {
  std::string shown;
  shown.reserve(info.size());
  for (size_t i = 0; i < info.size(); ++i) {
    // Only a "\r\n" pair becomes one space: a lone '\r' or '\n' is copied, and "\r\n\r\n" gives
    // two spaces. The i + 1 check stops a final '\r' from reading past the end.
    if (info[i] == '\r' && i + 1 < info.size() && info[i + 1] == '\n') {
      shown += ' ';
      // Skips the '\n' of the pair.
      ++i;
    } else {
      shown += info[i];
    }
  }
  return shown;
}

std::string FormatProtectSummary(const std::vector<std::string>& protect_paths,
                                 const std::vector<std::string>& protect_files, bool file_rule) {
  std::string summary(kSummaryPrefix);
  // Only the first path is shown; later paths are ignored.
  summary += protect_paths.empty() ? std::string(kSummaryAllPaths) : protect_paths.front();
  // A non-file rule shows the path alone, whatever protect_files holds.
  if (!file_rule) return summary;
  if (protect_files.empty()) return summary + std::string(kSummaryAllFiles);
  // Patterns are joined with single spaces and not trimmed, so {""} gives " ()".
  summary += " (";
  for (size_t i = 0; i < protect_files.size(); ++i) {
    if (i > 0) summary += ' ';
    summary += protect_files[i];
  }
  return summary + ")";
}

RuleListEntry ReadRuleListEntry(const CProtectRule& rule, int position) {
  RuleListEntry entry;
  entry.position = position;
  entry.name = GetRuleText(rule, layout::kName);
  entry.title = GetRuleText(rule, layout::kTitle);
  entry.description = FormatRuleDescription(GetRuleText(rule, layout::kInfo));
  entry.icon_path = GetRuleText(rule, layout::kIconPath);
  bool file_rule = GetRuleText(rule, layout::kEventType) == layout::kEventTypeFileAccess;
  std::vector<std::string> paths;
  CWorkspaceStringList path_list = GetRuleList(rule, layout::kProtectPathList);
  // Only the first item is copied, not the whole path list.
  if (path_list.GetCount() > 0) paths.push_back(path_list.GetAt(0));
  std::vector<std::string> files;
  // files stays empty for a non-file rule, which FormatProtectSummary would ignore anyway.
  if (file_rule) files = GetRuleListItems(rule, layout::kProtectFileList);
  entry.summary = FormatProtectSummary(paths, files, file_rule);
  return entry;
}

std::vector<RuleListEntry> ReadRuleList(const CWorkspaceListAccess& rules,
                                        std::string_view rule_type, std::string_view category) {
  std::vector<RuleListEntry> entries;
  // The lock is held across the name listing and every child read.
  std::lock_guard<std::recursive_mutex> hold(rules.GetWorkspace()->Mutex());
  std::vector<std::string> items;
  rules.GetChildNames(items);
  for (size_t i = 0; i < items.size(); ++i) {
    CProtectRule rule(rules.GetChild(items[i]));
    if (GetRuleText(rule, layout::kRuleType) != rule_type) continue;
    if (!category.empty() && GetRuleText(rule, layout::kCategory) != category) continue;
    // position is the index among all children, not among the kept ones, so skipped rules leave
    // gaps, such as 0, 2 and 4 in the test.
    entries.push_back(ReadRuleListEntry(rule, static_cast<int>(i)));
  }
  return entries;
}

int FindListedRule(const CWorkspaceListAccess& rules, const RuleListEntry& entry) {
  std::lock_guard<std::recursive_mutex> hold(rules.GetWorkspace()->Mutex());
  // The bounds are checked under the lock before GetItem. A default entry with position -1 always
  // gives -1.
  if (entry.position < 0 || entry.position >= rules.GetChildCount()) return -1;
  CProtectRule rule(rules.GetItem(entry.position));
  // Both position and name must agree, so a rule with a duplicate or empty name that moves into
  // the remembered slot is not matched unless its name is the same.
  return GetRuleText(rule, layout::kName) == entry.name ? entry.position : -1;
}

std::vector<CategoryChoice> BuildCategoryChoices(const CProtectRuleTemplateManager& templates,
                                                 const CWorkspaceListAccess& rules,
                                                 std::string_view rule_type) {
  // The all-categories choice comes first with an empty name, which ReadRuleList treats as no
  // category filter.
  std::vector<CategoryChoice> choices{{std::string(kAllCategories), ""}};
  // The categories the page's rules name, read once: the walk below is then linear.
  std::vector<std::string> used;
  {
    std::lock_guard<std::recursive_mutex> hold(rules.GetWorkspace()->Mutex());
    std::vector<std::string> items;
    rules.GetChildNames(items);
    for (const std::string& item : items) {
      CProtectRule rule(rules.GetChild(item));
      if (GetRuleText(rule, layout::kRuleType) != rule_type) continue;
      used.push_back(GetRuleText(rule, layout::kCategory));
    }
  }
  // Sorting and removing duplicates lets the catalogue walk use binary_search.
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  // The catalogue is read after the rules lock is released.
  CWorkspaceListAccess categories = templates.GetCategoryList();
  std::vector<std::string> items;
  categories.GetChildNames(items);
  for (const std::string& item : items) {
    CCategoryInfo category(categories.GetChild(item));
    std::string name = category.GetName();
    // A category name that is not in the catalogue is never offered, so its rules show only under
    // the all-categories choice.
    if (std::binary_search(used.begin(), used.end(), name)) {
      choices.push_back({category.GetTitle(), name});
    }
  }
  return choices;
}

}  // namespace tolvan::pages
