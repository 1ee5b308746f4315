// Finds the covered inodes of a rule table on disk and puts them into the guard: walks
// each folder of the table's CoverPlan (its name matched without regard to case, as the
// patterns are), and covers every file and folder below it that the table may protect,
// and the folders where nothing new may appear.
//
// Runs on a thread of its own (it opens folders, which the filter's own fanotify group
// sees; the filter answers its own threads at once). Symbolic links are not followed.
// Bounded: at most `limit` inodes are covered; `stop` ends a walk early (a newer table
// came); progress is reported every 100,000 entries.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "driver/core/rule_table.h"
#include "driver/filter/lsm/cover_plan.h"

namespace tolvan {

class LsmGuard;

struct CoverWalkResult {
  size_t files = 0;    // inodes covered as protected files
  size_t folders = 0;  // folders covered against creation
  size_t entries = 0;  // entries looked at
  bool stopped = false;
  bool truncated = false;  // `limit` reached
};

// The covering itself, so that tests can watch it without a kernel guard.
using CoverSink =
    std::function<void(dev_t dev, ino_t ino, uint32_t cover, const std::string& path)>;

CoverWalkResult WalkCover(const RuleSnapshot& table, const CoverSink& sink,
                          const std::atomic<bool>& stop, size_t limit,
                          const std::function<void(const std::string&)>& progress);

}  // namespace tolvan
