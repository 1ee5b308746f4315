#include "common/sync_event.h"

#include <algorithm>
#include <chrono>

namespace tolvan {
namespace sync_detail {

bool WaitableState::TryTake() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (count_ <= 0) return false;
  if (consumed_by_wait_) --count_;
  return true;
}

bool WaitableState::IsSignalled() {
  std::lock_guard<std::mutex> hold(mutex_);
  return count_ > 0;
}

void WaitableState::SetCount(int32_t value) {
  std::lock_guard<std::mutex> hold(mutex_);
  count_ = value;
  if (count_ > 0) WakeWaitersLocked();
}

int32_t WaitableState::Add(int32_t amount) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (amount <= 0 || count_ > maximum_ - amount) return -1;
  int32_t previous = count_;
  count_ += amount;
  WakeWaitersLocked();
  return previous;
}

void WaitableState::AddWaiter(Waiter* waiter) {
  std::lock_guard<std::mutex> hold(mutex_);
  waiters_.push_back(waiter);
}

void WaitableState::RemoveWaiter(Waiter* waiter) {
  std::lock_guard<std::mutex> hold(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

void WaitableState::WakeWaitersLocked() {
  // Lock order: a state's mutex, then a waiter's. A waiter never takes a state's mutex
  // while holding its own, so this cannot deadlock.
  for (Waiter* waiter : waiters_) {
    {
      std::lock_guard<std::mutex> poke(waiter->mutex);
      waiter->poked = true;
    }
    waiter->wake.notify_one();
  }
}

}  // namespace sync_detail

SyncWaitable::~SyncWaitable() = default;

void SyncWaitable::Close() { Assign(nullptr); }

void SyncWaitable::Assign(std::shared_ptr<sync_detail::WaitableState> state) {
  // The old state is released outside the lock; a waiter may still hold it.
  std::lock_guard<std::mutex> hold(handle_mutex_);
  state_.swap(state);
}

int SyncWaitable::Wait(uint32_t timeout_ms) const {
  int result = WaitAny(timeout_ms, this);
  return result > 0 ? 1 : result;
}

CSyncEvent::CSyncEvent(bool manual_reset, bool initially_set) {
  Create(manual_reset, initially_set);
}

CSyncEvent::~CSyncEvent() = default;

int CSyncEvent::Create(bool manual_reset, bool initially_set) {
  Assign(std::make_shared<sync_detail::WaitableState>(initially_set ? 1 : 0, 1, !manual_reset));
  return 0;
}

int CSyncEvent::Set() {
  auto handle = state();
  if (!handle) return -1;
  handle->SetCount(1);
  return 0;
}

int CSyncEvent::Reset() {
  auto handle = state();
  if (!handle) return -1;
  handle->SetCount(0);
  return 0;
}

bool CSyncEvent::IsSet() const {
  auto handle = state();
  return handle && handle->IsSignalled();
}

int WaitAny(uint32_t timeout_ms, const SyncWaitable* first, const SyncWaitable* second,
            const SyncWaitable* third, const SyncWaitable* fourth) {
  // Copies of the handles keep the states alive while we wait, even if an owner closes or
  // replaces its handle meanwhile.
  std::shared_ptr<sync_detail::WaitableState> states[4];
  int count = 0;
  for (const SyncWaitable* object : {first, second, third, fourth}) {
    if (object == nullptr) break;
    states[count] = object->state();
    if (!states[count]) return -1;
    ++count;
  }
  if (count == 0) return -1;

  sync_detail::WaitableState::Waiter waiter;
  for (int i = 0; i < count; ++i) states[i]->AddWaiter(&waiter);

  const bool unlimited = timeout_ms == kWaitInfinite;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int result = 0;
  for (;;) {
    // Registered before the first look, so a signal between the look and the sleep pokes
    // the waiter and is never missed.
    for (int i = 0; i < count && result == 0; ++i) {
      if (states[i]->TryTake()) result = i + 1;
    }
    if (result != 0) break;
    std::unique_lock<std::mutex> hold(waiter.mutex);
    if (unlimited) {
      waiter.wake.wait(hold, [&] { return waiter.poked; });
    } else if (!waiter.wake.wait_until(hold, deadline, [&] { return waiter.poked; })) {
      break;  // time-out
    }
    waiter.poked = false;
  }
  for (int i = 0; i < count; ++i) states[i]->RemoveWaiter(&waiter);
  return result;
}

}  // namespace tolvan
