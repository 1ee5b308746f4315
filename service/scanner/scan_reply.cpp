/*
 * Maps a judge code to the reply verdict, its cacheable flag and the thread's next step.
 */
#include "service/scanner/scan_reply.h"

namespace tolvan {

ScanReplyDecision DecideScanReply(int32_t code, uint32_t request_flags, bool process_cacheable) {
  // For example, JudgeBlock|JudgeCacheable with a cacheable process gives VerdictBlock with
  // ReplyCacheable.
  bool cacheable = code != JudgeError && (code & JudgeCacheable) != 0 && process_cacheable;
  uint32_t flags = cacheable ? ReplyCacheable : 0;
  switch (code) {
    case JudgeAsk:
      // Other JudgeAsk requests get VerdictPending with no flags.
      if ((request_flags & FlagNoTimeout) != 0) return {ScanAction::kAskUser, VerdictAllow, 0};
      return {ScanAction::kReply, VerdictPending, 0};
    case JudgeBlock:
    case JudgeBlock | JudgeCacheable:
      return {ScanAction::kReplyLogBlock, VerdictBlock, flags};
    case JudgeContinue:
    case JudgeContinue | JudgeCacheable:
      return {ScanAction::kReply, VerdictNextGroup, flags};
    // Any code not listed above allows, with the flags computed above.
    default:
      return {ScanAction::kReply, VerdictAllow, flags};
  }
}

}  // namespace tolvan
