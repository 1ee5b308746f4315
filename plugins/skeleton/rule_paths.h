// The rule edits every automatic plug-in shares: adding found paths and programs to a
// rule's lists once each (without regard to case), and turning every protected path
// into the folder pattern the filter matches (the path, its separator, "*").
#pragma once

#include <string>
#include <vector>

#include "common/protect_rule.h"

namespace tolvan::plugin {

// Appends the path's separator ('/' for a path beginning with '/', else '\') unless it
// is empty or ends with '/' or '\'.
std::string WithSeparator(std::string path);

// Adds each value to the list of `key` unless it is there already (compared without
// regard to case).
void AddToRuleList(const CProtectRule& rule, const layout::RuleListKey& key,
                   const std::vector<std::string>& values);

// Replaces every element of ProtectPathList, in order, by the element with its separator
// and "*" (all elements, also those the template brought and those ending in "*"); an
// empty element becomes "\*".
void MakeProtectedPathsFolderPatterns(const CProtectRule& rule);

}  // namespace tolvan::plugin
