#include "tray/client/broadcast_pipe_waiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "common/pipe_protocol.h"
#include "tray/client/command_pipe.h"

namespace tolvan {

CBroadcastPipeWaiter::~CBroadcastPipeWaiter() { Stop(); }

int CBroadcastPipeWaiter::Start(const std::string& path) {
  // Stop comes first, so an earlier thread and its pipe are finished before path_ and wake_fd_ are
  // replaced; attempted_ is reset so the wait below waits for this thread's attempt, not an old
  // one.
  Stop();
  path_ = path;
  wake_fd_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd_.Valid()) return -1;
  {
    std::lock_guard<std::mutex> lock(attempt_mutex_);
    attempted_ = false;
  }
  // If the thread cannot start, nothing would ever set attempted_, so this returns before the
  // wait.
  if (CThreadSkeleton::Start() != 0) return -1;
  std::unique_lock<std::mutex> lock(attempt_mutex_);
  attempt_done_.wait(lock, [this] { return attempted_; });
  return 0;
}

void CBroadcastPipeWaiter::RequestStop() {
  CThreadSkeleton::RequestStop();
  if (!wake_fd_.Valid()) return;
  uint64_t one = 1;
  // Adds 1 to the eventfd counter, which makes it readable for poll; a failed write is ignored
  // because it only fails when the counter is already full, and so already readable.
  ssize_t ignored = write(wake_fd_.Get(), &one, sizeof(one));
  (void)ignored;
}

void CBroadcastPipeWaiter::Stop() {
  CThreadSkeleton::Stop();
  ClosePipe();
  wake_fd_.Reset();
}

void CBroadcastPipeWaiter::Attempted() {
  {
    std::lock_guard<std::mutex> lock(attempt_mutex_);
    attempted_ = true;
  }
  attempt_done_.notify_all();
}

bool CBroadcastPipeWaiter::TryOpen() {
  std::string error;
  platform::UniqueFd fd(platform::ConnectSeqPacket(path_, &error));
  if (!fd.Valid()) return false;
  platform::PeerCredentials peer;
  // A peer whose credentials cannot be read, or whose uid is not a trusted service uid, is dropped
  // as fd goes out of scope and counts as a failed attempt.
  if (platform::GetPeerCredentials(fd.Get(), &peer) != 0 || !TrustedServiceUid(peer.uid)) return false;
  pipe_ = std::move(fd);
  // Set before OnPipeConnected, so the handler already sees IsPipeConnected() as true.
  pipe_connected_ = true;
  std::lock_guard<std::recursive_mutex> lock(notify_lock_);
  OnPipeConnected();
  return true;
}

void CBroadcastPipeWaiter::ClosePipe() {
  pipe_.Reset();
  // exchange lets only one caller notify the loss per connection, even when ClosePipe runs from
  // ReadOne, AfterRun and Stop in turn.
  if (pipe_connected_.exchange(false)) {
    std::lock_guard<std::recursive_mutex> lock(notify_lock_);
    OnPipeDisconnected();
  }
}

void CBroadcastPipeWaiter::ReadOne() {
  pollfd waits[2] = {{pipe_.Get(), POLLIN, 0}, {wake_fd_.Get(), POLLIN, 0}};
  int n = poll(waits, 2, -1);
  if (n < 0 && errno == EINTR) return;
  // The eventfd is never read here; it stays readable until Start replaces it, which is harmless
  // because the loop ends on the stop request.
  if (IsStopRequested() || n < 0 || (waits[1].revents & POLLIN)) return;  // the loop test ends it
  CBuffer message;
  message.SetSize(kMaxBroadcastMessage);
  long got = platform::ReceiveMessage(pipe_.Get(), message.Data(), message.Size(), 0);
  // Readiness without a message waiting is not a loss; the loop simply polls again.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (got <= 0) {
    ClosePipe();  // the service went away, or a message was too long
    return;
  }
  message.SetSize(static_cast<size_t>(got));
  std::lock_guard<std::recursive_mutex> lock(notify_lock_);
  OnPipeData(message);
}

void CBroadcastPipeWaiter::AfterRun(bool failed) {
  // Called on every way out, so Start is released even when Run throws before its first attempt.
  Attempted();
  if (!failed) return;
  try {
    ClosePipe();
  } catch (...) {
    // The handler failed again on the loss: the skeleton reports the first exception.
  }
}

void CBroadcastPipeWaiter::Run() {
  struct Leave {
    CBroadcastPipeWaiter* self;
    // The count on entry lets the destructor tell unwinding through an exception from a normal
    // return.
    int exceptions = std::uncaught_exceptions();
    ~Leave() { self->AfterRun(std::uncaught_exceptions() > exceptions); }
  } leave{this};
  while (!IsStopRequested()) {
    if (!pipe_.Valid()) {
      bool opened = TryOpen();
      Attempted();
      if (!opened) {
        pollfd wait{wake_fd_.Get(), POLLIN, 0};
        // Sleeps up to kListenerRetryMs, but a RequestStop wakes it at once.
        poll(&wait, 1, kListenerRetryMs);
      }
      continue;
    }
    ReadOne();
  }
}

}  // namespace tolvan
