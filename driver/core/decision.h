// One access being decided, step by step, so that a daemon can wait for the service
// without blocking: Start() walks the rule table; when a record asks the service and no
// cached verdict answers, it returns kAskService and the daemon sends the request
// (as it now stands) and reports back with OnReply, OnNoService or OnFailure. kDone means
// verdict() is final.
//
// The walk and every step are allocation-free. The Decision keeps the table snapshot it
// started with, so a decision that spans several exchanges sees one table throughout. It
// refers to the request and the FilterCore it was made with; both must outlive it.
//
// The rules it follows beyond the table walk:
// - A pending reply resends the same request without time-out; if the service goes away
//   meanwhile, the request is decided as if no service had been connected (next group for
//   OpAsk, block for OpAskOrBlock) instead of being resent for ever.
// - A request whose deadline passed unanswered is decided the same way: the record's
//   no-service verdict, for the rest of the walk too. A flood that keeps the service from
//   answering in time must not open what the rules protect.
// - Only block and next-group verdicts are cached, and only when the reply allows it.
// - After a next-group verdict the walk goes on after the request's group; after group
//   0xFFFFFFFF nothing is left. A new request for another group gets a new id and the
//   normal time-out.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/core/filter_core.h"

namespace tolvan {

class Decision {
 public:
  enum class Next { kDone, kAskService };

  Decision(FilterCore& core, ScanRequest& request, uint64_t process_start_time)
      : core_(core), request_(request), start_time_(process_start_time) {}

  Next Start();
  // The service's reply to the request last sent. A reply whose Size is not 16 counts as
  // a failure.
  Next OnReply(const ScanReply& reply);
  // No service is connected, it went away before answering, or its answer did not come in
  // time: this record and every later one that would ask take their no-service verdict.
  Next OnNoService();
  // Sending failed, the time ran out, or the reply could not be read: the access is allowed.
  Next OnFailure();

  uint32_t verdict() const { return verdict_; }  // VerdictAllow or VerdictBlock
  bool failed() const { return failed_; }
  DecideResult result() const { return {verdict_, failed_}; }

 private:
  Next Walk(uint64_t start);
  Next Ask();
  Next Settle(uint32_t verdict);
  Next Done(uint32_t verdict);

  FilterCore& core_;
  ScanRequest& request_;
  const uint64_t start_time_;
  std::shared_ptr<const RuleSnapshot> rules_;
  uint32_t fallback_ = VerdictAllow;  // the verdict that stands without a service
  bool new_request_ = false;          // the next send is a new request for another group
  bool without_service_ = false;      // the service is given up for the rest of the walk
  uint32_t verdict_ = VerdictAllow;
  bool failed_ = false;
};

}  // namespace tolvan
