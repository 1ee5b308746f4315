// The base of every long-running worker (pipe servers, scanner threads, the trace writer,
// the broadcast listener): a uniform start, stop request, wait, and a last-resort report
// of an exception that escapes the worker's body.
//
// Stopping is cooperative only: Run watches the stop event (or a signal of its own) and
// returns. Nothing ever kills a thread; Terminate asks and waits a bounded time.
//
// A derived class whose Run uses the derived class's own members must call Stop() in its
// own destructor: by the time this base's destructor runs, those members are gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>

#include "common/sync_event.h"

namespace tolvan {

// Texts of the FatalError.log record, by what escaped Run.
inline constexpr const char* kThreadOutOfMemoryMessage =
    "メモリ不足により、処理スレッドが停止しました。";
inline constexpr const char* kThreadLibraryExceptionMessage =
    "サーバ内部の未処理MFC例外により、処理スレッドが停止しました。";
inline constexpr const char* kThreadUnhandledExceptionMessage =
    "サーバ内部の未処理例外により、処理スレッドが停止しました。";

// How long Terminate waits for a worker to return after asking it to stop.
inline constexpr uint32_t kTerminateWaitMs = 3000;

class CThreadSkeleton {
 public:
  CThreadSkeleton();
  CThreadSkeleton(const CThreadSkeleton&) = delete;
  CThreadSkeleton& operator=(const CThreadSkeleton&) = delete;

  // Requests a stop and waits without limit for the thread (see the note above).
  virtual ~CThreadSkeleton();

  // Sets the stop event.
  virtual void RequestStop();

  // Requests a stop and waits up to `timeout_ms` for the thread to end. 0 when it ended
  // (or never ran); -1 when it still runs, in which case it is left to finish on its own
  // and a later Stop or the destructor waits for it.
  virtual int Terminate(uint32_t timeout_ms = kTerminateWaitMs);

  // Starts the thread with a stack of `stack_kib` KiB (0: the default; at least the
  // system's minimum). Sets the running flag and resets the stop event first. -1 when the
  // worker is already running or the thread cannot be created (the flag is then clear
  // again); else 0. A worker that has ended may be started again.
  int Start(uint32_t stack_kib = 0);

  // Requests a stop; when a thread was started, waits without limit for it to end and
  // reaps it. Returns at once when the thread has already ended. Called from the worker
  // itself it only requests the stop (waiting for itself would never return).
  void Stop();

  // Waits up to `timeout_ms` (kWaitInfinite: without limit) for the thread to end,
  // without asking it to. 1 when it has ended (and is reaped) or was never started; 0 on
  // time-out.
  int WaitForEnd(uint32_t timeout_ms);

  // True from Start until the thread's body has ended (normally or by an exception).
  bool IsRunning() const { return running_.load() != 0; }

  // The stop event (manual reset), for waits that must also end when the worker is asked
  // to stop.
  CSyncEvent& StopEvent() { return stop_event_; }

 protected:
  // The thread body. Returns when the stop event (or the worker's own signal) asks it to.
  virtual void Run() = 0;

  // True once a stop has been requested; never waits.
  bool IsStopRequested() const { return stop_event_.IsSet(); }

  // For the derived class's own use (recursive: the holder may take it again).
  std::recursive_mutex lock_;
  CSyncEvent stop_event_{true, false};

 private:
  static void* ThreadEntry(void* self);
  // What every started thread executes: Run inside the last-resort handling.
  void Body();
  void ReportFatal(const char* message);
  void MarkEnded();
  // REQUIRES: control_ held.
  void ReapLocked();

  std::atomic<int32_t> running_{0};

  std::mutex control_;  // serialises Start, Stop and the reaping of the native thread
  pthread_t thread_{};  // guarded by control_
  bool joinable_ = false;  // guarded by control_

  std::mutex end_mutex_;
  std::condition_variable end_signal_;
  bool ended_ = true;  // guarded by end_mutex_; false while a started body has not ended
};

}  // namespace tolvan
