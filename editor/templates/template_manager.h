// CProtectRuleTemplateManager: the template catalogue. On its first load it scans the
// template tree beside the program (Template/LeakGuard/<category>/ and
// Template/SystemGuard/<category>/, each category folder holding Category.xml and one
// folder per template holding Template.xml), merges every category and template into one
// document, adds the keys every rule made from a template carries (category, ranks, rule
// type, template name, icon and plug-in paths relative to Template/), sorts categories and
// templates, and answers lookups by name.
//
// A folder whose file is missing, unreadable, malformed, too large or too deep, or a
// category or template without a name, is left out without a message; the scan itself never fails.
// The catalogue is read-only once loaded; callers copy from its accessors.
#pragma once

#include <string>
#include <string_view>

#include "common/protect_rule.h"
#include "common/workspace.h"
#include "common/workspace_list_access.h"
#include "editor/templates/category_info.h"

namespace tolvan {

inline constexpr std::string_view kTemplateFolder = "Template/";
inline constexpr std::string_view kCategoryFileName = "Category.xml";
inline constexpr std::string_view kTemplateFileName = "Template.xml";
// Root nodes of the two files.
inline constexpr std::string_view kCategoryNode = "Category";
inline constexpr std::string_view kTemplateNode = "Template";
// The catalogue's list of categories.
inline constexpr std::string_view kCatalogueCategoryList = "Category";

class CProtectRuleTemplateManager {
 public:
  // `program_folder` (trailing '/'): where Template/ is looked for; empty: the folder of
  // the running program.
  explicit CProtectRuleTemplateManager(std::string program_folder = {});
  CProtectRuleTemplateManager(const CProtectRuleTemplateManager&) = delete;
  CProtectRuleTemplateManager& operator=(const CProtectRuleTemplateManager&) = delete;

  // Scans the tree the first time; later calls do nothing. 0.
  int Load();
  bool IsLoaded() const { return loaded_; }

  // The catalogue's categories (items are CCategoryInfo nodes).
  CWorkspaceListAccess GetCategoryList() const { return categories_; }
  // The templates of the category at `index`; std::invalid_argument outside the list.
  CWorkspaceListAccess GetTemplateList(int index) const;
  // Index of the first category whose Name equals `name` exactly, or -1.
  int FindCategory(std::string_view name) const;
  // 0 with `category` on the named category; -1 (output untouched) when none has it.
  int GetCategory(std::string_view name, CCategoryInfo& category) const;
  // 0 with `rule` on the first template of that Name in catalogue order; -1 (output
  // untouched) when none.
  int GetTemplate(std::string_view name, CProtectRule& rule) const;

  const std::string& GetProgramFolder() const { return program_folder_; }

 private:
  void MergeCategory(const std::string& folder, std::string_view rule_type);
  void MergeTemplate(const std::string& folder, const CCategoryInfo& category);

  std::string program_folder_;
  CWorkspace catalogue_{""};
  CWorkspaceListAccess categories_;
  bool loaded_ = false;
};

}  // namespace tolvan
