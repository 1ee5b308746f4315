// The two orders of the template catalogue, also the order of the user's rule list:
// categories by ViewRank then Name; templates (and rules) by the rank that applies
// (ViewRank inside one category, CategoryViewRank across categories) then Category, Name
// and TemplateName. Both run through CWorkspaceListAccess::Sort, an insertion sort, and
// answer "after" for elements equal in every key, so such elements end reversed.
#pragma once

#include "common/workspace_list_access.h"

namespace tolvan {

class CWorkspaceListAccessCategorySort : public CWorkspaceListAccessSimpleSort {
 public:
  CWorkspaceListAccessCategorySort();
  int Compare(const CWorkspaceAccess& first, const CWorkspaceAccess& second) const override;
};

class CWorkspaceListAccessProtectRuleSort : public CWorkspaceListAccessSimpleSort {
 public:
  CWorkspaceListAccessProtectRuleSort();
  int Compare(const CWorkspaceAccess& first, const CWorkspaceAccess& second) const override;
};

}  // namespace tolvan
