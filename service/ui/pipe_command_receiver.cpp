/*
 * Runs the command channel's conversation with each client on the PipeServer worker thread: a
 * challenge goes out, the answer is checked, and then requests alternate with replies. OnAccepted
 * builds the challenge and starts sending it; OnEvent dispatches on the connection's state to
 * SendPending or ReceiveOne, and those move the state forward through Await. Await pairs each
 * state with the epoll events it waits for and a fresh deadline, which the base loop's sweep
 * enforces. Any step that returns false makes the base loop drop the connection.
 */
#include "service/ui/pipe_command_receiver.h"

#include <sys/epoll.h>

#include <cerrno>
#include <chrono>

#include "common/authorizer.h"
#include "common/pipe_protocol.h"

namespace tolvan {

namespace {

// Conversation states of one command connection.
enum State : int {
  kChallengeSending = 1,
  kAwaitingAnswer = 2,
  kAwaitingRequest = 3,
  kResponseSending = 4,
};

}  // namespace

struct CPipeCommandReceiver::CCommandRecvPipe : PipeServer::Connection {
  // Zero until OnAccepted calls Await; OnEvent's default case drops a connection whose state lies
  // outside the enumeration.
  int state = 0;
  // Kept so that the answer can be compared with MakeAnswer of this same challenge.
  std::string challenge;
  // The message waiting to go out (first the challenge, later each reply); SendPending offers it
  // whole until the socket takes it.
  CBuffer send;
};

CPipeCommandReceiver::~CPipeCommandReceiver() { Stop(); }

// Keys and executor are stored before PipeServer::Start launches the worker thread that reads
// them; Stop first ends any earlier run.
int CPipeCommandReceiver::Start(const std::string& path, int max_instances, uint32_t key1,
                                uint32_t key2, CPipeCommandExecuteBase* executor,
                                std::string* error) {
  Stop();
  key1_ = key1;
  key2_ = key2;
  executor_ = executor;
  // ReceiveOne reads up to kMaxCommandMessage bytes into this buffer, so it must hold at least
  // that many.
  receive_.SetSize(kMaxCommandMessage);
  return PipeServer::Start(path, max_instances, kMaxInstancesPerUser, error);
}

std::unique_ptr<PipeServer::Connection> CPipeCommandReceiver::MakeConnection() {
  return std::make_unique<CCommandRecvPipe>();
}

// Sets a new deadline on every change of state: with a 300 ms limit, a connection that has not
// reached its next Await 300 ms later is dropped by the sweep. Sending states wait for EPOLLOUT,
// the others for EPOLLIN.
void CPipeCommandReceiver::Await(CCommandRecvPipe& pipe, int state, int timeout_ms) {
  pipe.state = state;
  pipe.deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool sending = state == kChallengeSending || state == kResponseSending;
  Watch(pipe, sending ? EPOLLOUT : EPOLLIN);
}

bool CPipeCommandReceiver::OnAccepted(Connection& connection) {
  CCommandRecvPipe& pipe = static_cast<CCommandRecvPipe&>(connection);
  platform::SetSendBufferSize(pipe.fd.Get(), static_cast<int>(2 * kMaxCommandMessage));
  CAuthorizer authorizer;
  authorizer.SetKey(key1_, key2_);
  pipe.challenge = authorizer.MakeChallenge();
  pipe.send.SetText(pipe.challenge);
  // The state must be set before SendPending, which reads it to choose the state that follows a
  // completed send.
  Await(pipe, kChallengeSending, progress_ms_);
  return SendPending(pipe);
}

bool CPipeCommandReceiver::SendPending(CCommandRecvPipe& pipe) {
  // A message over the limit is never offered; returning false drops the connection.
  if (pipe.send.Size() > kMaxCommandMessage) return false;
  // A send the socket cannot take yet keeps the connection and waits for EPOLLOUT; any other error
  // drops it.
  if (platform::SendMessage(pipe.fd.Get(), pipe.send.Data(), pipe.send.Size(), 0) != 0) {
    // No room yet: wait for it within the state's time limit.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  // After the challenge the answer must come within the progress limit; after a reply the idle
  // limit applies to the next request.
  if (pipe.state == kChallengeSending) {
    Await(pipe, kAwaitingAnswer, progress_ms_);
  } else {
    Await(pipe, kAwaitingRequest, idle_ms_);
  }
  return true;
}

bool CPipeCommandReceiver::ReceiveOne(CCommandRecvPipe& pipe) {
  long n = platform::ReceiveMessage(pipe.fd.Get(), receive_.Data(), kMaxCommandMessage, 0);
  if (n == 0) return false;  // the client closed
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;  // EMSGSIZE and errors end it
  std::string_view message(reinterpret_cast<const char*>(receive_.Data()), static_cast<size_t>(n));
  if (pipe.state == kAwaitingAnswer) {
    // A wrong length is refused without a notice, so an otherwise correct answer with one extra
    // byte is closed silently.
    if (message.size() != kHandshakeLength) return false;
    CAuthorizer authorizer;
    authorizer.SetKey(key1_, key2_);
    // An exact byte comparison: an answer differing only in letter case is refused.
    if (message != authorizer.MakeAnswer(pipe.challenge)) {
      NoticeRefusal(pipe.peer, "answer", "wrong challenge answer");
      return false;
    }
    Await(pipe, kAwaitingRequest, idle_ms_);
    return true;
  }
  CBuffer request;
  request.AppendBytes(message.data(), message.size());
  // Cleared so that the executor writes its reply into an empty buffer.
  pipe.send.Clear();
  if (executor_ == nullptr || executor_->Execute(request, pipe.send, pipe.peer) != 0) return false;
  // Checked here as well as in SendPending so that an oversized reply leaves a notice before the
  // connection is dropped.
  if (pipe.send.Size() > kMaxCommandMessage) {
    Notice("reply larger than " + std::to_string(kMaxCommandMessage) + " bytes not sent");
    return false;
  }
  Await(pipe, kResponseSending, progress_ms_);
  return SendPending(pipe);
}

bool CPipeCommandReceiver::OnEvent(Connection& connection, uint32_t events) {
  CCommandRecvPipe& pipe = static_cast<CCommandRecvPipe&>(connection);
  switch (pipe.state) {
    case kChallengeSending:
    case kResponseSending:
      // Errors and hang-ups also run SendPending so the connection ends; with EPOLLERR it is
      // dropped even when the send went through. Other events keep it waiting.
      if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) return SendPending(pipe) && !(events & EPOLLERR);
      return true;
    case kAwaitingAnswer:
    case kAwaitingRequest:
      // A hang-up with a request still queued is served first; the next receive sees the end.
      if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) return ReceiveOne(pipe);
      return true;
    default:
      return false;
  }
}

}  // namespace tolvan
