// The waiting side of TolvanFilter, free of any platform call: the table of requests that
// are out at the service, the queue of requests that wait for a posted read, and their
// deadlines. The deciding itself — switches, table walk, cache, commands — is the driver
// core's FilterCore and its Decision, which this drives step by step.
//
// An access either is decided at once (table, cache, no service) or becomes an outstanding
// request that waits for a posted read, then for the service's reply: at most 500 ms from
// when it was queued (then it takes the record's no-service verdict), or without limit once
// the service answered "pending". Replies,
// time-outs and a disconnect finish requests; every finished request comes back to the
// caller as a Decided, so that each waiting opener gets exactly one answer. The caller owns
// the clock (milliseconds, monotonic) and the transport; nothing here waits.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "driver/core/decision.h"
#include "driver/core/filter_core.h"
#include "driver/core/port_messages.h"

namespace tolvan {

// How long a request waits for the service before it takes the no-service verdict of the
// record that asked (ask: the walk goes on with the next group; ask-or-block: block).
inline constexpr int64_t kServiceTimeoutMs = 500;

struct Decided {
  uint64_t ticket = 0;
  bool block = false;
};

class FilterEngine {
 public:
  explicit FilterEngine(FilterCore* core) : core_(core) {}

  FilterCore& core() { return *core_; }
  bool scanning() const { return core_->scanning(); }
  uint32_t service_pid() const { return core_->service_pid(); }
  // Changes whenever the table in force changes: ignore marks must then be dropped.
  uint64_t table_generation() const { return core_->rules().Current()->generation(); }

  // The service connected: scanning goes off until it has uploaded its rules; but when it
  // succeeds a service that handed over, scanning stays on and what waited for it goes out
  // on its posted reads, still without a deadline: its 500 ms start with the successor's
  // CmdEnableScan (OnCommand), when its threads are about to answer; the hand-over's
  // 10 s bound that too.
  void OnServiceConnected(uint32_t pid, int64_t now);
  // A command of the connected service was executed.
  void OnCommand(uint32_t code, int64_t now);
  // The service went away: every outstanding request is decided as if no service had been
  // connected (ask: next group; ask-or-block: block), never resent. After
  // CmdServiceHandOver instead, every outstanding request (sent or not) waits for the next
  // service without a deadline, for at most kServiceHandOverMs from `now`.
  void OnServiceDisconnected(std::vector<Decided>* done, int64_t now = 0);

  // True when an unload may go ahead: always when mandatory, else only with no service
  // connected and unload protection off.
  bool MayUnload(bool mandatory) const {
    return mandatory || (!core_->service_connected() && !core_->awaiting_service() &&
                         !core_->unload_protected());
  }

  // The request buffer for the next access. The caller fills EventType, ProcessId,
  // ThreadId, AccessFlags, Path and Data, then calls Begin; Size, Flags, ID and GroupID
  // are set there.
  ScanRequest* NextRequest();
  // Decides the access in NextRequest()'s buffer for a process that started at
  // `start_time`. Returns true with *block set when decided at once; false when a request
  // now waits for the service: its decision comes later as a Decided carrying `ticket`.
  bool Begin(uint64_t ticket, uint64_t start_time, int64_t now, bool* block);

  // Whether the access in NextRequest()'s buffer would be allowed at once, by the table
  // and the cache alone, whatever its AccessFlags: read, write, or a write that creates the
  // file. The opener's flags then need not be looked up. Leaves the buffer's AccessFlags,
  // GroupID, ID and Flags changed (Begin sets them again); decides nothing.
  bool AllowedForAnyAccess(uint64_t start_time);

  // The oldest request waiting for a posted read, moved to "sent". False when none waits.
  bool TakeNextToSend(ScanRequestMessage* out);
  bool HasQueued() const { return !queue_.empty(); }

  // The service's reply; `bytes` of it arrived. Unknown or late replies are ignored.
  void OnReply(const ScanReplyMessage& reply, uint32_t bytes, int64_t now,
               std::vector<Decided>* done);
  // A request could not be sent: the connection is on its way out. The request goes back
  // to the front of the queue; the caller closes the connection, and the disconnect (or
  // hand-over) decides what happens to it. (The Windows driver allowed the access: here
  // a service connection in the middle of a restart must not give verdicts away.)
  void OnSendFailed(uint64_t message_id, std::vector<Decided>* done);

  // Finishes requests whose 500 ms have passed with the no-service verdict of the record
  // that asked, as if the service had gone away (counted in timeouts); and, when the
  // successor of a service that handed over has not come in time, everything outstanding.
  void OnTimer(int64_t now, std::vector<Decided>* done);
  // Earliest deadline, or -1 when nothing waits with a time-out.
  int64_t NextDeadline();

  size_t outstanding() const { return by_message_.size() + queue_.size(); }

  struct Counters {
    uint64_t requests = 0;  // sends to the service (resends included)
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
    uint64_t wait = 0;        // numbers each wait, so stale deadlines are recognised
    ScanRequest request;
    std::optional<Decision> decision;
  };

  // Acts on what the decision wants next: finish, or queue (again) for the service.
  void Step(uint32_t slot, Decision::Next next, int64_t now, std::vector<Decided>* done);
  void Finish(uint32_t slot, std::vector<Decided>* done);
  void Enqueue(uint32_t slot, int64_t now);
  void Release(uint32_t slot);
  // Decides every outstanding request by the no-service rules.
  void DecideWithoutService(std::vector<Decided>* done);

  FilterCore* core_;
  // Slots never move: a Decision refers to its slot's request.
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<uint32_t> free_slots_;
  uint32_t next_slot_ = UINT32_MAX;  // reserved by NextRequest
  std::deque<uint32_t> queue_;                         // waiting for a posted read
  std::unordered_map<uint64_t, uint32_t> by_message_;  // sent, awaiting reply
  uint64_t message_counter_ = 0;
  uint64_t wait_counter_ = 0;
  // (deadline, slot, wait) in time order: every deadline is now + 500 ms, so appending
  // keeps the order. Entries of requests that moved on are skipped when they come up.
  struct Deadline {
    int64_t at;
    uint32_t slot;
    uint64_t wait;
  };
  std::deque<Deadline> deadlines_;
  int64_t hand_over_until_ = -1;  // while the successor of a service is awaited or uploads
  bool successor_uploading_ = false;  // connected after a hand-over, not yet enabled
  Counters counters_;
};

}  // namespace tolvan
