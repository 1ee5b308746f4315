/*
 * Runs the UI manager's two local channels: a broadcaster that pushes packets to listening user
 * interfaces, and a receiver that hands incoming commands to the embedded CUICommand. Start wires
 * the log sinks into the command handler and both channels before either opens. Stop closes them
 * in reverse order, and the destructor calls it. Broadcasts serialize a CCommandPacket and send it
 * with a bounded timeout, optionally limited by owner uid.
 */
#include "service/ui/ui_manager.h"

#include "common/pipe_protocol.h"

namespace tolvan {

CUIManager::~CUIManager() { Stop(); }

int CUIManager::Start(const std::string& runtime_folder, CRuleReaderWriter* settings,
                      ScannerControl* scanner, AlertResponder* alerts, UiLogSinks logs) {
  // The sinks are moved into the member first, so the lines below read them from logs_ and not
  // from the moved-from argument.
  logs_ = std::move(logs);
  command_.Init(settings, this, scanner, alerts, logs_.audit);
  broadcaster_.SetNoticeSink(logs_.notice);
  receiver_.SetNoticeSink(logs_.notice);
  std::string error;
  // Thanks to short-circuiting, the receiver is started only after the broadcaster has opened. If
  // the receiver then fails, the broadcaster stays open and running_ stays false.
  if (broadcaster_.Start(runtime_folder + kBroadcastPipeName, kMaxPipeInstances, &error) != 0 ||
      receiver_.Start(runtime_folder + kCommandPipeName, kMaxPipeInstances, kChallengeKeyWord1,
                      kChallengeKeyWord2, &command_, &error) != 0) {
    if (logs_.error) logs_.error(std::string(kPipeStartErrorText) + ": " + error, __FILE__, __LINE__);
    return -1;
  }
  running_ = true;
  return 0;
}

void CUIManager::Stop() {
  receiver_.Stop();
  broadcaster_.Stop();
  running_ = false;
}

int CUIManager::Broadcast(std::string_view name) {
  CCommandPacket packet(name);
  return BroadcastPacket(packet);
}

int CUIManager::BroadcastPacket(CCommandPacket& packet, std::optional<uint32_t> owner_uid) {
  // With no listener nothing is serialized or sent, and 0 is returned.
  if (broadcaster_.ConnectedCount() < 1) return 0;
  CBuffer bytes;
  packet.ToBuffer(bytes);
  // Bounded: a caller (the command thread, a scanner thread) never waits long on listeners.
  return broadcaster_.Send(bytes, kBroadcastSendTimeoutMs, owner_uid);
}

int CUIManager::ListenerCountFor(uint32_t owner_uid) const {
  return broadcaster_.ConnectedCountWhere(
      [owner_uid](const PipePeer& peer) { return MaySeeAlert(owner_uid, peer); });
}

void CUIManager::SetAuthority(const PeerAuthority* authority) {
  AdministratorTest test;
  // A null authority leaves the test empty. The same test goes to both channels, so the authority
  // it captures must outlive their use of it.
  if (authority != nullptr) {
    test = [authority](const platform::PeerCredentials& peer) {
      return authority->IsAdministrator(peer);
    };
  }
  broadcaster_.SetAdministratorTest(test);
  receiver_.SetAdministratorTest(test);
}

}  // namespace tolvan
