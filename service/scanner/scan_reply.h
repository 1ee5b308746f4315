// How a scanner thread answers the filter once a request is judged: the verdict and its
// cacheable flag for each judge code, and what else the thread must do (ask the user, or
// log a block). An access that needs the user is first answered "pending" at once; only
// the resent request, which the filter waits for without a time-out, asks the user.
#pragma once

#include <cstdint>

#include "driver/core/port_messages.h"
#include "service/scanner/judge_codes.h"

namespace tolvan {

enum class ScanAction {
  kReply,          // reply `verdict` with `flags`
  kAskUser,        // reply what the user's answer gives (flags 0)
  kReplyLogBlock,  // reply `verdict` with `flags`, then log the block (scan_event.h)
};

struct ScanReplyDecision {
  ScanAction action = ScanAction::kReply;
  uint32_t verdict = VerdictAllow;
  uint32_t flags = 0;  // ReplyCacheable
};

// `request_flags` are the request's Flags; `process_cacheable` is the cacheable flag of
// the request's process facts (after judging: a judge may have cleared it).
ScanReplyDecision DecideScanReply(int32_t code, uint32_t request_flags, bool process_cacheable);

}  // namespace tolvan
