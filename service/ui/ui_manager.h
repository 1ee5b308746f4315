// CUIManager: the service's face towards its user interfaces. It runs the broadcast channel
// and the command channel in the runtime folder, carries out the commands with CUICommand,
// and sends the service's broadcasts to every connected user interface.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_packet.h"
#include "common/pipe_commands.h"
#include "service/ui/pipe_broadcaster.h"
#include "service/ui/peer_authority.h"
#include "service/ui/pipe_command_receiver.h"
#include "service/rules/rule_updater.h"
#include "service/ui/service_parts.h"
#include "service/ui/ui_broadcast_access.h"
#include "service/ui/ui_command.h"

namespace tolvan {

// Logged when a channel cannot be opened.
inline constexpr std::string_view kPipeStartErrorText = "通信パイプの初期化に失敗しました";

// Where the UI manager's records go: errors (text, source file, line) and the audit of
// commands that change something, plus the channels' own notices.
struct UiLogSinks {
  std::function<void(std::string_view text, const char* file, int line)> error;
  std::function<void(const std::string&)> audit;
  std::function<void(const std::string&)> notice;
};

class CUIManager : public CUIBroadcastAccess {
 public:
  CUIManager() = default;
  ~CUIManager() override;

  // Opens both channels in `runtime_folder` (with a trailing '/'): the broadcast channel
  // first, then the command channel. -1 (after logging kPipeStartErrorText and the reason)
  // when either fails; a broadcast channel already open stays open then.
  int Start(const std::string& runtime_folder, CRuleReaderWriter* settings, ScannerControl* scanner,
            AlertResponder* alerts, UiLogSinks logs);
  void Stop();
  bool IsRunning() const { return running_; }

  // Sends a packet whose only content is Basic::Command = `name` to every listener.
  // 0 when no listener is connected (nothing is sent); -1 when it could not be queued.
  int Broadcast(std::string_view name);
  // Sends `packet` to every listener, or, for an alert, only to the listeners of
  // `owner_uid` and of the administrators.
  int BroadcastPacket(CCommandPacket& packet, std::optional<uint32_t> owner_uid = std::nullopt);
  int ListenerCount() const { return broadcaster_.ConnectedCount(); }
  // Listeners an alert for a program of `owner_uid` reaches.
  int ListenerCountFor(uint32_t owner_uid) const;
  // True once a user interface has listened since the service started.
  bool EverListened() const { return broadcaster_.EverConnected(); }

  int UpdateSettingBroadcast() override { return Broadcast(kBroadcastUpdateSetting); }
  int ServiceStart() override { return Broadcast(kBroadcastServiceStart); }
  int ServiceStop() override { return Broadcast(kBroadcastServiceStop); }
  int ServiceRestart() override { return Broadcast(kBroadcastServiceRestart); }

  // The event log that DeleteLog empties (before Start).
  void SetLogEraser(LogEraser* log) { command_.SetLogEraser(log); }

  // Decides who is an administrator on both channels (before Start).
  void SetAuthority(const PeerAuthority* authority);

  // Shorter time limits for tests.
  CPipeCommandReceiver& CommandServer() { return receiver_; }
  CPipeBroadcaster& BroadcastServer() { return broadcaster_; }

 private:
  bool running_ = false;
  CPipeBroadcaster broadcaster_;
  CPipeCommandReceiver receiver_;
  CUICommand command_;
  UiLogSinks logs_;
};

}  // namespace tolvan
