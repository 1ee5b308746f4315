/*
 * Derives from each file path rule the literal folder to walk. Rules that share a folder are
 * merged by OR-ing their creation and deep flags.
 */
#include "driver/filter/lsm/cover_plan.h"

#include "driver/core/port_messages.h"

namespace tolvan {

namespace {
bool IsWildcard(char16_t c) { return c == u'*' || c == u'?' || c == u'<' || c == u'>' || c == u'"'; }
}  // namespace

bool CoverFolderOf(std::u16string_view pattern, CoverFolder* out) {
  size_t literal = 0;
  while (literal < pattern.size() && !IsWildcard(pattern[literal])) ++literal;
  if (literal == 0 || pattern[0] != u'/') return false;
  size_t slash = pattern.substr(0, literal).rfind(u'/');
  out->folder = std::u16string(pattern.substr(0, slash + 1));
  out->creation = literal < pattern.size() && slash + 1 == literal;
  std::u16string_view rest = pattern.substr(slash + 1);
  out->deep = rest.find_first_of(u"/*<") != std::u16string_view::npos;
  return true;
}

CoverPlan PlanCover(const RuleSnapshot& table) {
  CoverPlan plan;
  for (size_t i = 0; i < table.size(); ++i) {
    const DriverRuleRecord& r = table.record(i);
    if (r.compare_type != ComparePath) continue;
    // A support_event of 0 passes this check; any other value must include the file event bit.
    if (r.support_event != 0 && (r.support_event & EventFile) == 0) continue;
    // At most kMaxPathUnits units of the path are read, however large path_length is.
    size_t length = r.path_length < kMaxPathUnits ? r.path_length : kMaxPathUnits;
    CoverFolder folder;
    if (!CoverFolderOf(std::u16string_view(r.path, length), &folder)) {
      ++plan.unbounded;
      continue;
    }
    bool merged = false;
    for (CoverFolder& f : plan.folders) {
      if (f.folder == folder.folder) {
        f.creation = f.creation || folder.creation;
        f.deep = f.deep || folder.deep;
        merged = true;
      }
    }
    if (!merged) plan.folders.push_back(folder);
  }
  return plan;
}

}  // namespace tolvan
