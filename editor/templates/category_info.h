// CCategoryInfo: one category of the template catalogue, the copied Category node of a
// Category.xml plus the RuleType of the folder it was found in and the list "Template" of
// its templates. Accessors into the catalogue are for reading only.
#pragma once

#include <string>
#include <string_view>

#include "common/workspace_access.h"
#include "common/workspace_list_access.h"

namespace tolvan {

// Keys of a category node.
inline constexpr std::string_view kCategoryName = "Name";
inline constexpr std::string_view kCategoryTitle = "Title";
inline constexpr std::string_view kCategoryViewRank = "ViewRank";
inline constexpr std::string_view kCategoryRuleType = "RuleType";
inline constexpr std::string_view kCategoryTemplateList = "Template";
inline constexpr int kDefaultViewRank = 5;

class CCategoryInfo : public CWorkspaceAccess {
 public:
  CCategoryInfo() = default;
  explicit CCategoryInfo(const CWorkspaceAccess& node) : CWorkspaceAccess(node) {}

  std::string GetName() const { return GetString(kCategoryName, ""); }
  std::string GetTitle() const { return GetString(kCategoryTitle, ""); }
  int GetViewRank() const { return GetInt(kCategoryViewRank, kDefaultViewRank); }
  std::string GetRuleType() const;
  // The category's templates (items are CProtectRule nodes).
  CWorkspaceListAccess GetTemplateList() const {
    return CWorkspaceListAccess(*this, kCategoryTemplateList);
  }
};

}  // namespace tolvan
