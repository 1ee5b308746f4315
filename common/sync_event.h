// Waitable synchronisation objects shared by the worker threads: an event that threads set
// and wait on, the common waitable base that the semaphore shares, and WaitAny, which waits
// for the first of up to four such objects.
//
// Each object holds one handle: a small shared state that every operation takes a copy of,
// so closing or replacing the handle while another thread waits on it is harmless (that
// waiter goes on waiting on the old state and times out). A default-constructed object has no handle;
// every operation on it fails (-1) until Create succeeds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvan {

// Timeout meaning "wait without limit".
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

namespace sync_detail {
class WaitableState;
}
class SyncWaitable;

// Waits until any of up to four objects is signalled; the list ends at the first null.
// Returns 1 to 4 for the position of the signalled object (the lowest position when
// several are signalled), 0 on time-out, -1 when the list is empty or an object has no
// handle. Only the object reported is taken (an automatic-reset event reset, a semaphore
// count decremented).
int WaitAny(uint32_t timeout_ms, const SyncWaitable* first, const SyncWaitable* second = nullptr,
            const SyncWaitable* third = nullptr, const SyncWaitable* fourth = nullptr);

// Base of CSyncEvent and CSyncSemaphore: owns the handle and closes it on destruction or
// before a new one is assigned. Not copyable: a handle has exactly one owner.
class SyncWaitable {
 public:
  SyncWaitable() = default;
  SyncWaitable(const SyncWaitable&) = delete;
  SyncWaitable& operator=(const SyncWaitable&) = delete;
  virtual ~SyncWaitable();

  // True when a handle is held.
  bool IsValid() const { return state() != nullptr; }
  // Drops the handle (a no-op without one).
  void Close();
  // Waits until the object is signalled: 1 signalled (and taken, for the kinds that are
  // consumed by a wait), 0 time-out, -1 without a handle.
  int Wait(uint32_t timeout_ms) const;

 protected:
  friend int WaitAny(uint32_t, const SyncWaitable*, const SyncWaitable*, const SyncWaitable*,
                     const SyncWaitable*);
  void Assign(std::shared_ptr<sync_detail::WaitableState> state);
  // A copy of the handle (null without one), kept by the caller for the operation.
  std::shared_ptr<sync_detail::WaitableState> state() const {
    std::lock_guard<std::mutex> hold(handle_mutex_);
    return state_;
  }

 private:
  // Guards the handle itself, so that closing or replacing it may race with waits on
  // other threads.
  mutable std::mutex handle_mutex_;
  std::shared_ptr<sync_detail::WaitableState> state_;  // guarded by handle_mutex_
};

// An event: manual reset (stays set until Reset; every waiter passes) or automatic reset
// (one waiter passes and the event is reset by that wait).
class CSyncEvent : public SyncWaitable {
 public:
  CSyncEvent() = default;
  // Creates the handle at once (see Create).
  CSyncEvent(bool manual_reset, bool initially_set);
  ~CSyncEvent() override;

  // Replaces any held handle by a new event. Returns 0.
  int Create(bool manual_reset, bool initially_set);
  // 0, or -1 without a handle.
  int Set();
  int Reset();
  // True when the event is set; never waits and never consumes an automatic-reset event.
  bool IsSet() const;
};

namespace sync_detail {

// The shared state behind a handle. `count` is what a wait may take: 0 or 1 for an event,
// the current count for a semaphore. A waiting thread registers a Waiter so that every
// signal wakes it; waking is broadcast and the woken waiters compete through TryTake.
class WaitableState {
 public:
  struct Waiter {
    std::mutex mutex;
    std::condition_variable wake;
    bool poked = false;  // guarded by mutex
  };

  WaitableState(int32_t count, int32_t maximum, bool consumed_by_wait)
      : count_(count), maximum_(maximum), consumed_by_wait_(consumed_by_wait) {}

  // Takes the object when it is signalled (decrementing the count when waits consume it);
  // false when it is not signalled.
  bool TryTake();
  // True when signalled, without taking.
  bool IsSignalled();
  // Sets the count to `value` (events), waking the waiters when it is non-zero.
  void SetCount(int32_t value);
  // Adds `amount` (> 0) unless the count would pass the maximum; returns the previous
  // count, or -1 when refused.
  int32_t Add(int32_t amount);

  void AddWaiter(Waiter* waiter);
  void RemoveWaiter(Waiter* waiter);

 private:
  // REQUIRES: mutex_ held.
  void WakeWaitersLocked();

  std::mutex mutex_;
  int32_t count_;          // guarded by mutex_
  const int32_t maximum_;
  const bool consumed_by_wait_;
  std::vector<Waiter*> waiters_;  // guarded by mutex_
};

}  // namespace sync_detail

}  // namespace tolvan
