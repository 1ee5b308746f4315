// AlertChannel: what the alert desk needs of the broadcast channel - whether a user
// interface is there to be asked, and a way to hand it an alert packet. An alert goes only
// to whom it concerns: the user whose program waits, and the administrators. The UI manager's
// broadcast server stands behind it in the service (ui_alert_channel.h); tests use a fake.
#pragma once

#include <cstdint>

namespace tolvan {

class CCommandPacket;

class AlertChannel {
 public:
  virtual ~AlertChannel() = default;
  // User interfaces connected now that an alert for a program of `owner_uid` reaches (that
  // user's and the administrators').
  virtual int ListenerCount(uint32_t owner_uid) = 0;
  // True once any user interface has connected since the service started, even if it has
  // gone again.
  virtual bool EverConnected() = 0;
  // Queues `packet` for the connected user interfaces it concerns: those of `owner_uid` and
  // of the administrators. 0, or -1 when it could not be.
  virtual int SendAlert(CCommandPacket& packet, uint32_t owner_uid) = 0;
};

}  // namespace tolvan
