// What TolvanFilter needs of the driver core's rule table and verdict cache.
//
// The daemon decides asynchronously (an open waits in the kernel while its request is out
// at the service), so it drives the group walk itself, step by step, and reaches the table
// and the cache only through this interface. The core provides the implementation; tests
// use a small fake.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/core/port_messages.h"
#include "platform/process_identity.h"

namespace tolvan {

// FindRecord's result when no record ended the walk.
inline constexpr uint32_t kNoOperation = 0xFFFFFFFF;

class RuleBook {
 public:
  virtual ~RuleBook() = default;

  // Walks the table from group `start` for `request`: the operation that ended the walk
  // (kNoOperation when none did) and the group of the record that ended it.
  virtual void FindRecord(const ScanRequest& request, uint32_t start, uint32_t* operation,
                          uint32_t* group) = 0;

  // Verdict remembered for (group, process); false when none.
  virtual bool LookupVerdict(uint32_t group, const platform::ProcessIdentity& process,
                             uint32_t* verdict) = 0;
  // Remembers a verdict the service marked cacheable.
  virtual void RememberVerdict(uint32_t group, const platform::ProcessIdentity& process,
                               uint32_t verdict) = 0;
  // Forgets every verdict of a process that has exited.
  virtual void ForgetProcess(uint32_t pid) = 0;

  // CmdAddRule: returns kStatusSuccess or a failure status; the table is unchanged on
  // failure.
  virtual uint32_t AddRecord(const DriverRuleRecord& record) = 0;
  // CmdClearRules: empties the table and the cache.
  virtual void Clear() = 0;

  // False when no record of the table can make any access to `path` (by any process, for
  // any access) ask the service or block: such a file may stop reaching the filter.
  // `path` is the request form (UTF-16, as the walk compares it).
  virtual bool MayCover(std::u16string_view path) = 0;
};

}  // namespace tolvan
