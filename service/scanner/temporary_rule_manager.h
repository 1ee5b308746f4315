// Temporary answers: what the user decided for one running process ("allow this file for
// now", "block this rule for now"). They live in memory only, survive scanner restarts,
// and end with the process they were given to.
//
// An answer belongs to a process identity (pid + start time) and to the program image the
// process ran when it was answered, so neither a recycled pid nor an exec into another
// program inherits it. Ended processes are swept out at most once a minute, and only when
// a lookup runs.
//
// The manager has no lock of its own: every call runs under the access check manager's
// lock. Lookups allocate nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_identity.h"

namespace tolvan {

// Kinds of a temporary answer, as the alert answers store them.
inline constexpr int32_t kTemporaryAcceptFile = 0;
inline constexpr int32_t kTemporaryBlockFile = 100;
inline constexpr int32_t kTemporaryAcceptRule = 1000;
inline constexpr int32_t kTemporaryBlockRule = 1100;

// Interval between two sweeps of ended processes.
inline constexpr uint64_t kTemporaryRulePurgeIntervalMs = 60000;

// Where temporary answers are given: the access check manager implements this and takes
// its lock around the temporary rule manager.
class CScannerTemporaryRuleUpdater {
 public:
  virtual ~CScannerTemporaryRuleUpdater() = default;
  // Remembers `kind` for the process, its image, the target path and the rule. Returns 0.
  virtual int AddTemporaryRule(const platform::ProcessIdentity& process,
                               std::string_view image_path, std::string_view target_path,
                               std::string_view rule_name, int32_t kind) = 0;
};

// What the manager needs from the system: whether a process still runs, and a
// millisecond clock for the sweep interval. The default one asks /proc and the monotonic
// clock; tests supply their own.
class TemporaryRuleProcessWatch {
 public:
  virtual ~TemporaryRuleProcessWatch() = default;
  virtual bool IsRunning(const platform::ProcessIdentity& process) = 0;
  virtual uint64_t NowMilliseconds() = 0;
};

// The watch over the real processes of this machine.
std::unique_ptr<TemporaryRuleProcessWatch> MakeSystemProcessWatch();

// One temporary answer.
struct CScannerTemporaryRuleManagerItem {
  platform::ProcessIdentity process;
  std::string image_path;   // program the process ran when it was answered
  std::string target_path;  // object of the answered access (Win32, POSIX or HKLM\/HKU\ form)
  std::string rule_name;    // Name of the protection rule
  int32_t kind = kTemporaryAcceptFile;
};

using CScannerTemporaryRuleManagerItemList = std::vector<CScannerTemporaryRuleManagerItem>;

class CScannerTemporaryRuleManager {
 public:
  // Uses the system's processes and clock.
  CScannerTemporaryRuleManager();
  // Uses `watch` (not owned; must outlive the manager).
  explicit CScannerTemporaryRuleManager(TemporaryRuleProcessWatch* watch);
  ~CScannerTemporaryRuleManager();

  CScannerTemporaryRuleManager(const CScannerTemporaryRuleManager&) = delete;
  CScannerTemporaryRuleManager& operator=(const CScannerTemporaryRuleManager&) = delete;

  // Same process, image (ignoring case), rule (exact) and path (ignoring case): the kind
  // of that item is replaced; otherwise a new item is appended. Returns 0.
  int AddTemporaryRule(const platform::ProcessIdentity& process, std::string_view image_path,
                       std::string_view target_path, std::string_view rule_name,
                       int32_t kind);

  // Sweeps ended processes when due, then returns the kind of the first item that
  // matches, or -1. Kinds 0 and 100 match on process, image, rule and path; kinds 1000
  // and 1100 on process, image and rule, whatever the path.
  int32_t FindTemporaryRule(const platform::ProcessIdentity& process,
                            std::string_view image_path, std::string_view target_path,
                            std::string_view rule_name);

  // When the interval has passed since the last sweep (or since the manager was built):
  // removes every item whose process no longer runs, and restarts the interval.
  void PurgeEndedProcesses();

  // The items in insertion order (for diagnostics and tests).
  const CScannerTemporaryRuleManagerItemList& Items() const { return items_; }

 private:
  std::unique_ptr<TemporaryRuleProcessWatch> own_watch_;
  TemporaryRuleProcessWatch* watch_;
  CScannerTemporaryRuleManagerItemList items_;
  uint64_t last_purge_ms_ = 0;
};

}  // namespace tolvan
