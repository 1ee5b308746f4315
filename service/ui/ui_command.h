// CUICommand: carries out the requests of the command channel. Each request packet is
// answered by one reply packet: "Success" with the command's results, or "Error" with an
// error code and text. All commands, from every connection, run one at a time under the
// command lock, which is taken before the rule file's lock and before any scanner start or
// stop. Every command that changes something is recorded with who sent it. Commands that
// change protection are served to administrators only (service/ui/peer_authority.h); a
// refusal is an error reply, and its log line is rate-limited per uid.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/command_packet.h"
#include "common/pipe_commands.h"
#include "common/refusal_log_limiter.h"
#include "service/ui/pipe_command_execute_base.h"
#include "service/rules/rule_updater.h"
#include "service/ui/service_parts.h"
#include "service/ui/ui_broadcast_access.h"

namespace tolvan {

// One line for the audit of a command that changes something: command, uid, pid, program.
std::string DescribeCommandPeer(std::string_view command, const PipePeer& peer);


class CUICommand : public CPipeCommandExecuteBase {
 public:
  using AuditSink = std::function<void(const std::string&)>;

  // The parts must outlive the executor; none is owned.
  void Init(CRuleReaderWriter* settings, CUIBroadcastAccess* broadcast, ScannerControl* scanner,
            AlertResponder* alerts, AuditSink audit);

  // The event log DeleteLog empties (none: DeleteLog fails with CannotDeleteLog).
  void SetLogEraser(LogEraser* log);

  int Execute(const CBuffer& request, CBuffer& response, const PipePeer& peer) override;

 private:
  void Dispatch(CCommandPacket& request, CCommandPacket& reply, const PipePeer& peer);
  void GetAlerts(CCommandPacket& reply, const PipePeer& peer);
  void GetStatus(CCommandPacket& reply);
  void GetSetting(CCommandPacket& reply);
  void SetSetting(CCommandPacket& request, CCommandPacket& reply);
  void Restart(CCommandPacket& reply);
  void Stop(CCommandPacket& reply);
  void DeleteLog(CCommandPacket& reply, const PipePeer& peer);
  void AlertResponse(CCommandPacket& request, CCommandPacket& reply, const PipePeer& peer);
  void Refused(std::string_view command, const PipePeer& peer, std::string_view why);

  std::mutex command_lock_;
  CRuleReaderWriter* settings_ = nullptr;
  CUIBroadcastAccess* broadcast_ = nullptr;
  ScannerControl* scanner_ = nullptr;
  AlertResponder* alerts_ = nullptr;
  LogEraser* log_ = nullptr;
  AuditSink audit_;
  RefusalLogLimiter refusals_;
};

// Marks `reply` as an error reply.
void SetErrorReply(CCommandPacket& reply, int code, std::string_view info);

}  // namespace tolvan
