/*
 * Client end of the command channel. OpenPipe connects a seqpacket socket and retries while the
 * listener reports it is busy. It accepts the peer only if its uid passes TrustedServiceUid, then
 * reads one challenge and sends the subclass's Authorize answer. Only after that handshake does
 * the descriptor go into fd_. TransactBytes and Transact then exchange one message each way over
 * fd_, and any send or receive failure drops fd_, so the next OpenPipe does a fresh handshake.
 */
#include "tray/client/command_pipe.h"

#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/authorizer.h"

namespace tolvan {

// Root covers a system service; the effective uid covers a service the user runs under their own
// account.
bool TrustedServiceUid(uid_t service_uid) { return service_uid == 0 || service_uid == geteuid(); }

namespace {

// True while the peer of `fd` has not closed its end and nothing unread is waiting.
bool StillUsable(int fd) {
  char byte;
  // A peek that would block means the peer is still open and has sent nothing. A result of 0 means
  // the peer closed, and a positive count means an unread message is waiting; both count as
  // unusable.
  ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

int CCommandPipe::OpenPipe(const std::string& path) {
  if (fd_.Valid()) {
    // A closed or out-of-step connection is dropped so that a new one is made below.
    if (StillUsable(fd_.Get())) return 0;
    fd_.Reset();
  }
  std::string error;
  platform::UniqueFd fd(platform::ConnectSeqPacket(path, &error));
  // A listener whose backlog is full (another client flooding it) is busy, like a pipe
  // without a free instance: try again for a while, as a pipe client waits for one.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(challenge_ms_);
  // Only EAGAIN or EWOULDBLOCK from the failed connect retries, every 10 ms until challenge_ms_
  // has passed; any other error gives up at once.
  while (!fd.Valid() && (errno == EAGAIN || errno == EWOULDBLOCK) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd.Reset(platform::ConnectSeqPacket(path, &error));
  }
  if (!fd.Valid()) return -1;
  platform::PeerCredentials peer;
  // The peer's uid is checked before any challenge byte is read or answered.
  if (platform::GetPeerCredentials(fd.Get(), &peer) != 0 || !TrustedServiceUid(peer.uid)) return -1;
  CBuffer challenge;
  // The buffer is sized to the largest message so that one receive takes the whole challenge; it
  // is trimmed to the bytes actually received.
  challenge.SetSize(kMaxCommandMessage);
  long n = platform::ReceiveMessage(fd.Get(), challenge.Data(), challenge.Size(), challenge_ms_);
  if (n <= 0) return -1;
  challenge.SetSize(static_cast<size_t>(n));
  CBuffer answer;
  if (Authorize(challenge, answer) != 0) return -1;
  if (platform::SendMessage(fd.Get(), answer.Data(), answer.Size(), challenge_ms_) != 0) return -1;
  // fd_ changes only after a complete handshake, so a failed open leaves the pipe closed.
  fd_ = std::move(fd);
  return 0;
}

int CCommandPipe::TransactBytes(const CBuffer& request, CBuffer& reply) {
  if (!fd_.Valid()) return -1;
  // An oversized request is not sent, yet it still closes the connection, as a failed send does.
  if (request.Size() > kMaxCommandMessage ||
      platform::SendMessage(fd_.Get(), request.Data(), request.Size(), reply_ms_) != 0) {
    fd_.Reset();
    return -1;
  }
  reply.SetSize(kMaxCommandMessage);
  long n = platform::ReceiveMessage(fd_.Get(), reply.Data(), reply.Size(), reply_ms_);
  if (n <= 0) {
    reply.Clear();
    fd_.Reset();
    return -1;
  }
  reply.SetSize(static_cast<size_t>(n));
  return 0;
}

int CCommandPipe::Transact(CCommandPacket& request, CCommandPacket& reply) {
  CBuffer request_bytes;
  request.ToBuffer(request_bytes);
  CBuffer reply_bytes;
  if (TransactBytes(request_bytes, reply_bytes) != 0) return -1;
  // A reply that does not parse gives -1 but, unlike a transport failure, leaves the connection
  // open.
  if (reply.FromBuffer(reply_bytes) != 0) return -1;
  if (reply.GetCommand() == kReplySuccess) return 0;
  return reply.GetBasicInt(kKeyErrorCode, 0);
}

int CTolvanCommandPipe::Authorize(const CBuffer& challenge, CBuffer& answer) {
  CAuthorizer authorizer;
  authorizer.SetKey(kChallengeKeyWord1, kChallengeKeyWord2);
  std::string text = authorizer.MakeAnswer(challenge.View());
  // An empty text is CAuthorizer's sign that the challenge could not be answered.
  if (text.empty()) return -1;
  answer.SetText(text);
  return 0;
}

}  // namespace tolvan
