// A counting semaphore for the worker threads (for example the broadcaster's send permit):
// a wait takes one unit, Release gives units back, never above the maximum given at
// creation. Waitable with WaitAny together with events.
#pragma once

#include <cstdint>

#include "common/sync_event.h"

namespace tolvan {

class CSyncSemaphore : public SyncWaitable {
 public:
  CSyncSemaphore() = default;
  // Creates the handle at once (see Create).
  CSyncSemaphore(int32_t initial_count, int32_t maximum_count);
  ~CSyncSemaphore() override;

  // Replaces any held handle by a new semaphore. -1 (and no handle) when the maximum is
  // not positive or the initial count lies outside 0..maximum; else 0.
  int Create(int32_t initial_count, int32_t maximum_count);
  // Adds `count` units. -1, with the count unchanged, without a handle, when `count` is not
  // positive or the result would pass the maximum; else 0. `previous`, when given,
  // receives the count before the release.
  int Release(int32_t count = 1, int32_t* previous = nullptr);
};

}  // namespace tolvan
