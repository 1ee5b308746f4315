#include "driver/core/decision.h"

namespace tolvan {

Decision::Next Decision::Start() {
  if (!core_.scanning()) return Done(VerdictAllow);
  rules_ = core_.rules().Current();
  return Walk(0);
}

Decision::Next Decision::Walk(uint64_t start) {
  const RuleSnapshot::Found found = rules_->FindRecord(request_, start);
  request_.group_id = found.group;
  switch (found.operation) {
    case OpBlock:
      return Done(VerdictBlock);
    case OpAsk:
      fallback_ = VerdictNextGroup;
      return Ask();
    case OpAskOrBlock:
      fallback_ = VerdictBlock;
      return Ask();
    default:  // OpAllow, or no record ended the walk
      return Done(VerdictAllow);
  }
}

Decision::Next Decision::Ask() {
  uint32_t verdict;
  if (core_.cache().Lookup(request_.group_id, request_.process_id, start_time_, verdict)) {
    return Settle(verdict);
  }
  // A service that handed over counts as there: its successor gets the request.
  const bool service = core_.service_connected() || core_.awaiting_service();
  if (!service || without_service_) return Settle(fallback_);
  if (new_request_) {
    request_.id = core_.NextRequestId();
    request_.flags = FlagRequest;
    new_request_ = false;
  }
  return Next::kAskService;
}

Decision::Next Decision::OnReply(const ScanReply& reply) {
  if (reply.size != kScanReplySize) return OnFailure();
  if (reply.verdict == VerdictPending) {
    request_.flags |= FlagNoTimeout;
    return Ask();
  }
  if (reply.flags & ReplyCacheable) {
    core_.cache().Add(request_.group_id, request_.process_id, start_time_, reply.verdict);
  }
  return Settle(reply.verdict);
}

Decision::Next Decision::OnNoService() {
  without_service_ = true;
  return Settle(fallback_);
}

Decision::Next Decision::OnFailure() {
  failed_ = true;
  return Done(VerdictAllow);
}

Decision::Next Decision::Settle(uint32_t verdict) {
  if (verdict != VerdictNextGroup) return Done(verdict);
  // Each step strictly raises the start group, so this ends after at most one step per
  // group in the table.
  new_request_ = true;
  return Walk(static_cast<uint64_t>(request_.group_id) + 1);
}

Decision::Next Decision::Done(uint32_t verdict) {
  verdict_ = verdict == VerdictBlock ? VerdictBlock : VerdictAllow;
  return Next::kDone;
}

}  // namespace tolvan
