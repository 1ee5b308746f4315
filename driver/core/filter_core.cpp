#include "driver/core/filter_core.h"

#include "driver/core/decision.h"
#include "driver/core/port_codec.h"

namespace tolvan {

uint32_t FilterCore::ExecuteCommand(std::span<const std::byte> bytes) {
  DriverCommand command;
  if (DecodeDriverCommand(bytes, command) != PortError::kOk) return kStatusUnsuccessful;
  switch (command.code) {
    case CmdEnableScan:
      // After a staged upload the verdicts remembered under the old table go with it: its
      // groups may stand for other rules now.
      if (staging_.exchange(false)) cache_.Clear();
      rules_.Publish();  // a new generation even when nothing was staged
      scanning_.store(true);
      return kStatusSuccess;
    case CmdStageRules:
      rules_.ClearStaged();
      staging_.store(true);
      return kStatusSuccess;
    case CmdServiceHandOver:
      hand_over_.store(true);
      return kStatusSuccess;
    case CmdDisableScan:
      scanning_.store(false);
      return kStatusSuccess;
    case CmdClearRules:
      staging_.store(false);
      scanning_.store(false);
      rules_.Clear();
      cache_.Clear();
      return kStatusSuccess;
    case CmdAddRule: {
      const uint32_t result = rules_.Add(command.record);
      if (result == kStatusSuccess && scanning_.load() && !staging_.load()) rules_.Publish();
      return result;
    }
    case CmdUnloadProtectOn:
      unload_protect_.store(true);
      return kStatusSuccess;
    case CmdUnloadProtectOff:
      unload_protect_.store(false);
      return kStatusSuccess;
    case CmdGetVersion:
      return kDriverVersion;
    default:
      return kStatusUnsuccessful;
  }
}

void FilterCore::OnServiceConnected(uint32_t pid) {
  service_pid_.store(pid);
  // Scanning stays as it is: the table in force keeps deciding until the new service's
  // upload replaces it (staged, swapped in by CmdEnableScan), whether the service before
  // handed over or went away without a word (ended, killed). Switching scanning off here
  // would let every open through while the upload runs, rules under unload protection
  // included; a filter that never had a table has scanning off anyway.
  awaiting_service_.store(false);
  hand_over_.store(false);
  staging_.store(false);
}

void FilterCore::OnServiceDisconnected() {
  service_pid_.store(0);
  awaiting_service_.store(hand_over_.exchange(false));
  staging_.store(false);
}

DecideResult FilterCore::Decide(ScanRequest& request, uint64_t process_start_time,
                                ServiceExchange& service) {
  Decision decision(*this, request, process_start_time);
  Decision::Next next = decision.Start();
  while (next == Decision::Next::kAskService) {
    ScanReply reply{};
    switch (service.Exchange(request, reply)) {
      case ServiceExchange::Outcome::kAnswered:
        next = decision.OnReply(reply);
        break;
      case ServiceExchange::Outcome::kNoService:
        next = decision.OnNoService();
        break;
      case ServiceExchange::Outcome::kFailed:
        next = decision.OnFailure();
        break;
    }
  }
  return decision.result();
}

}  // namespace tolvan
