/*
 * Two comparators for the catalogue lists, each ordering first by a view rank read from the
 * compared nodes and, on equal ranks, falling back to the simple sort over the string keys given
 * to its base: the category name for categories, and category, name and template name for
 * templates.
 */
#include "editor/templates/template_sorts.h"

#include "common/protect_rule.h"
#include "common/setting_layout.h"
#include "editor/templates/category_info.h"

namespace tolvan {

CWorkspaceListAccessCategorySort::CWorkspaceListAccessCategorySort()
    : CWorkspaceListAccessSimpleSort({std::string(kCategoryName)}) {}

int CWorkspaceListAccessCategorySort::Compare(const CWorkspaceAccess& first,
                                              const CWorkspaceAccess& second) const {
  int first_rank = first.GetInt(kCategoryViewRank, kDefaultViewRank);
  int second_rank = second.GetInt(kCategoryViewRank, kDefaultViewRank);
  // Returns 1 when the first rank is larger and 0 when it is smaller, without consulting the keys;
  // e.g. Office 3 against Network 1 gives 1.
  if (first_rank != second_rank) return first_rank > second_rank ? 1 : 0;
  return CWorkspaceListAccessSimpleSort::Compare(first, second);
}

namespace {

std::string EditInfoPath(std::string_view path) {
  return std::string(layout::kEditInfoNode) + std::string(kPathSeparator) + std::string(path);
}

}  // namespace

CWorkspaceListAccessProtectRuleSort::CWorkspaceListAccessProtectRuleSort()
    : CWorkspaceListAccessSimpleSort({EditInfoPath(layout::kCategory.path),
                                      std::string(layout::kName.path),
                                      EditInfoPath(layout::kTemplateName.path)}) {}

int CWorkspaceListAccessProtectRuleSort::Compare(const CWorkspaceAccess& first,
                                                 const CWorkspaceAccess& second) const {
  CProtectRule a(first);
  CProtectRule b(second);
  // Templates of the same category compare their own rank; otherwise their category ranks compare,
  // e.g. Word (Office, 3) against Hosts (Network, 1).
  const layout::RuleIntKey& rank =
      GetRuleText(a, layout::kCategory) == GetRuleText(b, layout::kCategory)
          ? layout::kViewRank
          : layout::kCategoryViewRank;
  int first_rank = GetRuleInt(a, rank);
  int second_rank = GetRuleInt(b, rank);
  if (first_rank != second_rank) return first_rank > second_rank ? 1 : 0;
  return CWorkspaceListAccessSimpleSort::Compare(first, second);
}

}  // namespace tolvan
