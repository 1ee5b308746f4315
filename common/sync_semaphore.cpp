/*
 * A counting semaphore built on the shared waitable state, where each wait consumes one unit.
 * Create checks the counts, and Release forwards to the state's bounded add.
 */
#include "common/sync_semaphore.h"

namespace tolvan {

CSyncSemaphore::CSyncSemaphore(int32_t initial_count, int32_t maximum_count) {
  Create(initial_count, maximum_count);
}

CSyncSemaphore::~CSyncSemaphore() = default;

int CSyncSemaphore::Create(int32_t initial_count, int32_t maximum_count) {
  // Closing first means that a refused Create leaves no handle at all.
  Close();
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) return -1;
  Assign(std::make_shared<sync_detail::WaitableState>(initial_count, maximum_count, true));
  return 0;
}

int CSyncSemaphore::Release(int32_t count, int32_t* previous) {
  auto handle = state();
  if (!handle) return -1;
  int32_t before = handle->Add(count);
  // A refused add returns here, before `previous` is written.
  if (before < 0) return -1;
  if (previous != nullptr) *previous = before;
  return 0;
}

}  // namespace tolvan
