// The deciding heart of TolvanFilter, free of any platform call: the switches the service
// commands (scanning, unload protection), the group walk of each access over the rule
// table, and the table of requests that are out at the service.
//
// An access either is decided at once (table, cache, no service) or becomes an outstanding
// request that waits for a posted read, then for the service's reply: at most 500 ms, or
// without limit once the service answered "pending". Replies, time-outs and a disconnect
// finish requests; every finished request comes back to the caller as a Decision, so that
// each waiting opener gets exactly one answer. The caller owns the clock (milliseconds,
// monotonic) and the transport; nothing here waits.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "driver/core/port_messages.h"
#include "driver/filter/rule_book.h"
#include "platform/process_identity.h"

namespace tolvan {

// AccessFlags bit for a file that this very open created: it did not exist before the open,
// so a judge can treat it as absent. Always set together with AccessWrite.
inline constexpr uint32_t AccessCreated = 4;

// How long a request waits for the service before the access is allowed.
inline constexpr int64_t kServiceTimeoutMs = 500;

struct Decision {
  uint64_t ticket = 0;
  bool block = false;
};

class FilterEngine {
 public:
  explicit FilterEngine(RuleBook* rules) : rules_(rules) {}

  bool scanning() const { return scanning_; }
  bool unload_protected() const { return unload_protected_; }
  uint32_t service_pid() const { return service_pid_; }
  // Changes whenever the table changes (clear, add): ignore marks must then be dropped.
  uint64_t table_generation() const { return table_generation_; }

  // The service connected: scanning goes off until it has uploaded its rules.
  void OnServiceConnected(uint32_t pid);
  // The service went away: every outstanding request is decided as if no service had been
  // connected (ask: next group; ask-or-block: block), never resent.
  void OnServiceDisconnected(std::vector<Decision>* done);

  // Executes one command of `bytes` bytes; returns its 32-bit result.
  uint32_t ExecuteCommand(const DriverCommand& command, uint32_t bytes);

  // True when an unload may go ahead: always when mandatory, else only with no service
  // connected and unload protection off.
  bool MayUnload(bool mandatory) const {
    return mandatory || (service_pid_ == 0 && !unload_protected_);
  }

  // Decides the access in `request` (EventType, ProcessId, ThreadId, AccessFlags, Path and
  // Data filled in by the caller; the engine sets Size, Flags, ID and GroupID). Returns
  // true with *block set when decided at once; false when a request now waits for the
  // service: its decision comes later through a Decision carrying `ticket`.
  bool Begin(uint64_t ticket, ScanRequest* request, const platform::ProcessIdentity& process,
             int64_t now, bool* block);

  // The oldest request waiting for a posted read, moved to "sent": its deadline (if any)
  // keeps running from when it was queued. False when none waits.
  bool TakeNextToSend(ScanRequestMessage* out);
  bool HasQueued() const { return !queue_.empty(); }

  // The service's reply (`bytes` bytes of it arrived). Unknown or late replies are ignored.
  void OnReply(const ScanReplyMessage& reply, uint32_t bytes, int64_t now,
               std::vector<Decision>* done);
  // A request could not be sent: the exchange failed and the access is allowed.
  void OnSendFailed(uint64_t message_id, std::vector<Decision>* done);

  // Finishes requests whose 500 ms have passed (the access is allowed).
  void OnTimer(int64_t now, std::vector<Decision>* done);
  // Earliest deadline, or -1 when nothing waits with a time-out.
  int64_t NextDeadline();

  size_t outstanding() const { return by_message_.size() + queue_.size(); }

  struct Counters {
    uint64_t requests = 0;   // requests put to the service (resends included)
    uint64_t timeouts = 0;
    uint64_t blocked = 0;
    uint64_t bad_replies = 0;
  };
  const Counters& counters() const { return counters_; }

 private:
  struct Slot {
    bool used = false;
    uint64_t ticket = 0;
    uint64_t message_id = 0;  // current send; 0 while queued
    int64_t deadline = -1;    // -1: waits without limit
    uint32_t no_service_verdict = 0;
    platform::ProcessIdentity process;
    ScanRequest request;
  };

  // Runs the walk from operation `op`; returns true when decided (with *block).
  bool Walk(ScanRequest* request, const platform::ProcessIdentity& process, uint32_t op,
            uint32_t* slot_out, bool* block, int64_t now, uint64_t ticket);
  // The service's (or the no-service) verdict `v` for a slot's request: continue or finish.
  void AfterAsk(uint32_t slot, uint32_t v, int64_t now, std::vector<Decision>* done);
  void Finish(uint32_t slot, bool block, std::vector<Decision>* done);
  uint32_t NewSlot();
  uint32_t NewRequestId();
  void Enqueue(uint32_t slot, int64_t now);

  RuleBook* rules_;
  bool scanning_ = false;
  bool unload_protected_ = false;
  uint32_t service_pid_ = 0;
  uint64_t table_generation_ = 0;
  uint64_t request_counter_ = 0;
  uint64_t message_counter_ = 0;

  std::vector<Slot> slots_;
  std::vector<uint32_t> free_slots_;
  std::deque<uint32_t> queue_;                          // waiting for a posted read
  std::unordered_map<uint64_t, uint32_t> by_message_;  // sent, awaiting reply
  std::unordered_map<uint32_t, uint32_t> by_request_id_;
  // (deadline, slot, request id) in time order: deadlines are now + 500 ms, so appending
  // keeps the order. Entries of finished requests are skipped when they come up.
  struct Deadline {
    int64_t at;
    uint32_t slot;
    uint32_t request_id;
    uint64_t ticket;
  };
  std::deque<Deadline> deadlines_;
  Counters counters_;
};

}  // namespace tolvan
