// Where the covered inodes of a rule table are to be found: the literal folder in front
// of each file path pattern (the part before its first wildcard, up to the last '/').
// Everything a pattern can match lies in or below its folder, so walking these folders
// finds every covered file that exists when the table is loaded.
//
// A folder whose pattern goes on with a wildcard straight after the folder's '/' (for
// example "/HOME/A/SECRET/*") covers names that do not exist yet: nothing may be created
// or moved into it (`creation`). A pattern naming one file ("/HOME/A/SECRET.TXT") covers
// that file only, not the creation of others beside it.
#pragma once

#include <string>
#include <vector>

#include "driver/core/rule_table.h"

namespace tolvan {

struct CoverFolder {
  std::u16string folder;  // upper-case, absolute, ends with '/'
  bool creation = false;
  // Whether the pattern can match below the folder's direct entries (its rest holds a '/',
  // '*' or '<'); otherwise only the folder's own entries are walked.
  bool deep = false;
  bool operator==(const CoverFolder&) const = default;
};

// The folders to walk for `table`, each once, in table order. Patterns that are not
// absolute paths (they start with a wildcard, say) have no folder to walk: `unbounded`
// then counts them (their files are covered only through fanotify).
struct CoverPlan {
  std::vector<CoverFolder> folders;
  size_t unbounded = 0;
};
CoverPlan PlanCover(const RuleSnapshot& table);

// The same for one pattern; false when it has no literal absolute folder.
bool CoverFolderOf(std::u16string_view pattern, CoverFolder* out);

}  // namespace tolvan
