/*
 * Takes one filter request from loading through judging to the reply. The request is loaded into
 * the context, judged by the manager with the thread's checker, and DecideScanReply picks the
 * verdict and any further step. Every path replies exactly once and returns that same verdict.
 */
#include "service/scanner/scan_file.h"

#include <string>

#include "service/scanner/scan_event.h"
#include "service/scanner/scan_reply.h"

namespace tolvan {

uint32_t ScanFile(const ScanRequest& message, CScannerRequestContext& context,
                  CScannerRequestReply& reply) {
  std::string error;
  if (context.request.Load(message, *context.processes, context.converter, &error) !=
      CScannerAccessCheckRequest::LoadResult::kLoaded) {
    // A request that failed to load is allowed at once, and the load's message is logged as an
    // error.
    reply.ReplyRequest(VerdictAllow, 0);
    if (context.log != nullptr) context.log->ErrorLog(error, __FILE__, __LINE__);
    return VerdictAllow;
  }
  int32_t code = context.manager->Check(context.request, *context.checker);
  // The process's cacheable flag is read after Check, so a judge that cleared it keeps the reply
  // from being cached.
  ScanReplyDecision decision =
      DecideScanReply(code, context.request.message().flags, context.request.process().cacheable());
  switch (decision.action) {
    case ScanAction::kAskUser: {
      // Without a question handler, the access is allowed.
      uint32_t verdict = context.question != nullptr
                             ? context.question->AskUser(context.request, *context.checker)
                             : VerdictAllow;
      reply.ReplyRequest(verdict, 0);
      return verdict;
    }
    case ScanAction::kReplyLogBlock:
      reply.ReplyRequest(decision.verdict, decision.flags);
      if (context.log != nullptr)
        WriteScanEvent(*context.log, kLogTypeBlock, kBlockLogText, *context.checker,
                       context.request);
      return decision.verdict;
    case ScanAction::kReply:
      break;
  }
  reply.ReplyRequest(decision.verdict, decision.flags);
  return decision.verdict;
}

}  // namespace tolvan
