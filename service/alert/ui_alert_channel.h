// UiAlertChannel: the alert desk's channel in the service - the UI manager's broadcast
// server, which knows who listens and queues the alert packet for each of them.
#pragma once

#include "service/alert/alert_channel.h"
#include "service/ui/ui_manager.h"

namespace tolvan {

class UiAlertChannel : public AlertChannel {
 public:
  // `ui` must outlive the channel.
  explicit UiAlertChannel(CUIManager* ui) : ui_(ui) {}
  int ListenerCount(uint32_t owner_uid) override { return ui_->ListenerCountFor(owner_uid); }
  bool EverConnected() override { return ui_->EverListened(); }
  int SendAlert(CCommandPacket& packet, uint32_t owner_uid) override {
    return ui_->BroadcastPacket(packet, owner_uid);
  }

 private:
  CUIManager* ui_;
};

}  // namespace tolvan
