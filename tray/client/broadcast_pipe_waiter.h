// CBroadcastPipeWaiter: keeps the service's broadcast channel open on a thread of its own,
// tries again every 500 ms while the service is absent, and hands every message (at most
// 65,536 bytes; a longer one drops the connection) to OnPipeData. It waits for messages
// without a time limit and notices at once when the service goes away. Derived classes
// receive the notifications on the waiter's thread, except the disconnection that Stop
// causes, which arrives on the stopping thread before Stop returns.
//
// It runs on the worker-thread skeleton: an exception that escapes a notification is
// written to FatalError.log and ends the listener (the channel is closed and the loss
// notified) instead of ending the whole program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "common/buffer.h"
#include "common/thread_skeleton.h"
#include "platform/local_socket.h"

namespace tolvan {

class CBroadcastPipeWaiter : public CThreadSkeleton {
 public:
  CBroadcastPipeWaiter() = default;
  CBroadcastPipeWaiter(const CBroadcastPipeWaiter&) = delete;
  CBroadcastPipeWaiter& operator=(const CBroadcastPipeWaiter&) = delete;
  // Derived classes call Stop() in their own destructor.
  virtual ~CBroadcastPipeWaiter();

  // Starts the thread on the channel at `path` and returns after its first attempt to open
  // it, whether that succeeded or not. -1 when the thread cannot be started.
  int Start(const std::string& path);
  void Stop();
  // Also wakes the thread from its wait on the channel.
  void RequestStop() override;

  // True while the channel is open.
  bool IsPipeConnected() const { return pipe_connected_.load(); }

 protected:
  virtual void OnPipeData(const CBuffer&) {}
  virtual void OnPipeConnected() {}
  virtual void OnPipeDisconnected() {}

  // Held around every notification, so derived classes can change what they notify under it.
  std::recursive_mutex& NotifyLock() { return notify_lock_; }

 private:
  void Run() override;
  // What Run leaves behind on every way out: Start is released, and after an exception
  // the channel is closed and its loss notified.
  void AfterRun(bool failed);
  bool TryOpen();
  void ReadOne();
  void ClosePipe();
  void Attempted();

  std::string path_;
  platform::UniqueFd pipe_;
  platform::UniqueFd wake_fd_;  // written to wake the thread from poll
  std::atomic<bool> pipe_connected_{false};
  std::mutex attempt_mutex_;
  std::condition_variable attempt_done_;
  bool attempted_ = false;
  std::recursive_mutex notify_lock_;
};

}  // namespace tolvan
