// AlertChannel: what the alert desk needs of the broadcast channel - whether a user
// interface is there to be asked, and a way to hand it an alert packet. The UI manager's
// broadcast server stands behind it in the service (ui_alert_channel.h); tests use a fake.
#pragma once

namespace tolvan {

class CCommandPacket;

class AlertChannel {
 public:
  virtual ~AlertChannel() = default;
  // User interfaces connected now.
  virtual int ListenerCount() = 0;
  // True once any user interface has connected since the service started, even if it has
  // gone again.
  virtual bool EverConnected() = 0;
  // Queues `packet` for every connected user interface. 0, or -1 when it could not be.
  virtual int SendAlert(CCommandPacket& packet) = 0;
};

}  // namespace tolvan
