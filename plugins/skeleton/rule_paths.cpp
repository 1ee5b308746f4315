/*
 * Implements the rule edits shared by automatic plug-ins. WithSeparator picks the separator from
 * the path's first character. AddToRuleList leaves duplicate handling to the list's Add.
 * MakeProtectedPathsFolderPatterns rewrites ProtectPathList in place, element by element.
 */
#include "plugins/skeleton/rule_paths.h"

namespace tolvan::plugin {

std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
  // path[0] is safe here because the empty path has already returned; "/srv/a" gives "/srv/a/",
  // "C:\x" gives "C:\x\".
  path += path[0] == '/' ? '/' : '\\';
  return path;
}

void AddToRuleList(const CProtectRule& rule, const layout::RuleListKey& key,
                   const std::vector<std::string>& values) {
  CWorkspaceStringList list = GetRuleList(rule, key);
  for (const std::string& value : values) list.Add(value, 1, 1);
}

void MakeProtectedPathsFolderPatterns(const CProtectRule& rule) {
  CWorkspaceStringList paths = GetRuleList(rule, layout::kProtectPathList);
  // GetCount is read on every pass; SetAt only replaces elements, so the count stays fixed.
  for (int i = 0; i < paths.GetCount(); ++i) {
    std::string path = paths.GetAt(i);
    // An empty element gets its separator too: a bare "*" would protect every path.
    paths.SetAt(i, (path.empty() ? std::string("\\") : WithSeparator(path)) + "*");
  }
}

}  // namespace tolvan::plugin
