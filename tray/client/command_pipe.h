// CCommandPipe: the client end of one command connection. Opening it connects to the
// service's command channel, checks that the service runs as root (or as this very user,
// when a user runs a service of their own), reads the challenge within seconds and sends the
// answer; then each Transact writes one request and waits a bounded time for one reply.
// A pipe object lives for one operation and closes its connection when it goes.
#pragma once

#include <string>

#include "common/buffer.h"
#include "common/command_packet.h"
#include "common/pipe_protocol.h"
#include "platform/local_socket.h"

namespace tolvan {

class CCommandPipe {
 public:
  CCommandPipe() = default;
  CCommandPipe(const CCommandPipe&) = delete;
  CCommandPipe& operator=(const CCommandPipe&) = delete;
  virtual ~CCommandPipe() = default;

  // Opens the channel at `path` (an open, live connection is reused). 0 or -1.
  int OpenPipe(const std::string& path);
  void Close() { fd_.Reset(); }
  bool IsOpen() const { return fd_.Valid(); }

  // Writes `request` as one message and reads one reply of at most the channel's largest
  // message. 0, or -1 (the connection is then closed).
  int TransactBytes(const CBuffer& request, CBuffer& reply);
  // One exchange of packets: 0 when the reply's command is "Success"; otherwise its
  // ErrorCode (0 when it has none); -1 when the exchange failed or the reply does not parse.
  int Transact(CCommandPacket& request, CCommandPacket& reply);

  // Turns the challenge into the answer; -1 when it cannot be answered.
  virtual int Authorize(const CBuffer& challenge, CBuffer& answer) = 0;

  // Time limits, in milliseconds (tests shorten them).
  void SetTimeLimits(int challenge_ms, int reply_ms) {
    challenge_ms_ = challenge_ms;
    reply_ms_ = reply_ms;
  }

 private:
  platform::UniqueFd fd_;
  int challenge_ms_ = kClientChallengeTimeoutMs;
  int reply_ms_ = kClientReplyTimeoutMs;
};

// Answers the challenge with CAuthorizer and the system's key words.
class CTolvanCommandPipe : public CCommandPipe {
 public:
  int Authorize(const CBuffer& challenge, CBuffer& answer) override;
};

// True when a service socket whose peer runs as `service_uid` may be trusted by this
// process: root, or this process's own user.
bool TrustedServiceUid(uid_t service_uid);

}  // namespace tolvan
