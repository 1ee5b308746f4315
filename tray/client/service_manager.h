// CServiceManager: the one implementation of CServiceControl. Each command opens the
// service's command channel anew, answers its challenge, exchanges its packets and closes
// it; a listener thread keeps the broadcast channel open and passes each broadcast to the
// installed handler. Every operation holds the manager's lock, so commands never overlap.
// A handler must not call the manager from inside a notification.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/if_ptr.h"
#include "tray/client/broadcast_pipe_waiter.h"
#include "tray/client/command_pipe.h"
#include "tray/client/service_control.h"

namespace tolvan {

// The broadcast listener that hands parsed packets to a CServiceMessageHandler.
class CServiceMessageWaiter : public CBroadcastPipeWaiter {
 public:
  ~CServiceMessageWaiter() override;
  void SetHandler(CServiceMessageHandler* handler, bool owned);

 protected:
  void OnPipeData(const CBuffer& data) override;
  void OnPipeConnected() override;
  void OnPipeDisconnected() override;

 private:
  CIFPtr<CServiceMessageHandler> handler_;
};

class CServiceManager : public CServiceControl {
 public:
  // `runtime_folder` (with a trailing '/') holds the service's sockets; empty: the
  // runtime folder of this machine.
  explicit CServiceManager(std::string runtime_folder = {});
  ~CServiceManager() override;

  int Connect() override;
  void Disconnect() override;
  int IsConnected() override;
  int IsServiceReachable() override;
  int GetStatus() override;
  void Restart() override;
  void Stop() override;
  void GetSetting(CWorkspaceAccess& target) override;
  void SetSetting(CWorkspaceAccess& source, int restart) override;
  void SendAlertResponse(int alert_id, const std::string& response,
                         const std::vector<std::string>& options) override;
  void DeleteLog() override;
  void SetMessageHandler(CServiceMessageHandler* handler, int owned) override;
  void ResetMessageHandler() override;

  // Shorter client time limits (tests).
  void SetTimeLimits(int challenge_ms, int reply_ms) {
    challenge_ms_ = challenge_ms;
    reply_ms_ = reply_ms;
  }

 private:
  // Opens the command channel for one operation, or throws.
  void OpenCommandPipe(CTolvanCommandPipe& pipe);
  // One exchange that must succeed, or throws kTextAccessRefused.
  void MustTransact(CTolvanCommandPipe& pipe, CCommandPacket& request, CCommandPacket& reply);
  void SimpleCommand(std::string_view command);

  std::recursive_mutex lock_;
  std::string command_path_;
  std::string broadcast_path_;
  CServiceMessageWaiter listener_;
  int connected_ = 0;
  int challenge_ms_ = kClientChallengeTimeoutMs;
  int reply_ms_ = kClientReplyTimeoutMs;
};

}  // namespace tolvan
