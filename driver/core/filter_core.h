// The deciding heart of TolvanFilter, free of any platform: the switches (scanning,
// unload protection, connected service), the rule table, the verdict cache, the commands
// the service sends, and Decide for each intercepted access.
//
// A daemon feeds it: command bytes from the port (ExecuteCommand; the 32-bit result goes
// back only when the service gave a 4-byte output buffer), the service's connects and
// disconnects, process exits, and a ScanRequest per access. For an access it either calls
// Decide with a ServiceExchange that talks to the service synchronously, or drives a
// Decision (driver/core/decision.h) itself so that its event loop never waits for the
// service. Neither allocates; both run without holding a lock while they match.
//
// Before handing out an ignore mark a daemon asks rules()->MayCover(path, EventFile); see
// RuleSnapshot::MayCover for the contract, and drop all marks when rules()->generation()
// changes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "driver/core/port_messages.h"
#include "driver/core/rule_table.h"
#include "driver/core/verdict_cache.h"

namespace tolvan {

// One exchange of a request and its reply with the connected service. Implemented by the
// daemon's port; tests use fakes.
class ServiceExchange {
 public:
  enum class Outcome {
    kAnswered,   // `reply` holds what the service sent (not yet checked)
    kNoService,  // no service is connected (any more)
    kFailed,     // the send failed, the 500 ms ran out, or the reply was malformed
  };
  virtual ~ServiceExchange() = default;
  // Sends `request` and waits for its reply: at most 500 ms, or without limit when
  // request.flags has FlagNoTimeout.
  virtual Outcome Exchange(const ScanRequest& request, ScanReply& reply) = 0;
};

// The end of one Decide: VerdictAllow or VerdictBlock. `failed` says that something went
// wrong on the way (the access is then allowed), for the daemon's log.
struct DecideResult {
  uint32_t verdict = VerdictAllow;
  bool failed = false;
};

class FilterCore {
 public:
  FilterCore() = default;
  FilterCore(const FilterCore&) = delete;
  FilterCore& operator=(const FilterCore&) = delete;

  // Executes one command exactly as it arrived and returns its result: 0, the driver
  // version for CmdGetVersion, or kStatusUnsuccessful for a malformed or unknown command
  // (which changes nothing). CmdAddRule takes effect at once while scanning is on and no
  // CmdStageRules upload is in progress; otherwise with the next CmdEnableScan, so no walk
  // ever sees half an upload.
  uint32_t ExecuteCommand(std::span<const std::byte> command);

  // The service connected or went away. Neither changes scanning, the table or the cache:
  // a table in force decides until the connected service's upload replaces it.
  void OnServiceConnected(uint32_t pid);
  // After CmdServiceHandOver the next service is awaited (see awaiting_service).
  void OnServiceDisconnected();
  bool service_connected() const { return service_pid_.load() != 0; }
  // The service handed over and its successor has not connected yet: what would ask the
  // service waits for it instead of taking the no-service verdict.
  bool awaiting_service() const { return awaiting_service_.load(); }
  // The successor did not come in time: the no-service rules apply from now on.
  void StopAwaitingService() { awaiting_service_.store(false); }
  uint32_t service_pid() const { return service_pid_.load(); }

  // A process ended: its cached verdicts go.
  void OnProcessExit(uint32_t pid) { cache_.PurgeProcess(pid); }
  // The process runs another program from now on (an exec keeps its pid and start time):
  // what was decided about the program it ran holds no more.
  void OnProcessExec(uint32_t pid) { cache_.PurgeProcess(pid); }

  bool scanning() const { return scanning_.load(); }
  bool unload_protected() const { return unload_protect_.load(); }

  // Sequence numbers for requests: 1 for the first after start.
  uint32_t NextRequestId() { return next_request_id_.fetch_add(1) + 1; }

  // Decides one access, asking the service through `service` when a record says so.
  // `process_start_time` tells this incarnation of request.process_id from a recycled pid.
  // Updates request.group_id, flags and id as the exchange requires.
  DecideResult Decide(ScanRequest& request, uint64_t process_start_time,
                      ServiceExchange& service);

  RuleTable& rules() { return rules_; }
  const RuleTable& rules() const { return rules_; }
  VerdictCache& cache() { return cache_; }

 private:
  RuleTable rules_;
  VerdictCache cache_;
  std::atomic<bool> scanning_{false};
  std::atomic<bool> unload_protect_{false};
  std::atomic<uint32_t> service_pid_{0};
  std::atomic<uint32_t> next_request_id_{0};
  std::atomic<bool> hand_over_{false};         // armed by CmdServiceHandOver
  std::atomic<bool> awaiting_service_{false};  // handed over, successor not yet connected
  std::atomic<bool> staging_{false};           // a CmdStageRules upload is in progress
};

}  // namespace tolvan
