#include "common/thread_skeleton.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>

#include "common/fatal_error_log.h"

namespace tolvan {
namespace {

// The class name as the compiler's type information gives it, demangled when possible.
std::string ReadableTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return (status == 0 && name) ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

CThreadSkeleton::CThreadSkeleton() = default;

CThreadSkeleton::~CThreadSkeleton() { Stop(); }

void CThreadSkeleton::RequestStop() { stop_event_.Set(); }

int CThreadSkeleton::Terminate(uint32_t timeout_ms) {
  RequestStop();
  return WaitForEnd(timeout_ms) == 1 ? 0 : -1;
}

int CThreadSkeleton::Start(uint32_t stack_kib) {
  std::lock_guard<std::mutex> hold(control_);
  int32_t idle = 0;
  if (!running_.compare_exchange_strong(idle, 1)) return -1;  // already running
  // A previous run that ended by itself is reaped before its handle is reused.
  ReapLocked();
  stop_event_.Reset();
  {
    std::lock_guard<std::mutex> end(end_mutex_);
    ended_ = false;
  }

  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  if (rc == 0 && stack_kib != 0) {
    size_t bytes = static_cast<size_t>(stack_kib) * 1024;
    if (bytes < static_cast<size_t>(PTHREAD_STACK_MIN)) bytes = PTHREAD_STACK_MIN;
    rc = pthread_attr_setstacksize(&attributes, bytes);
  }
  if (rc == 0) rc = pthread_create(&thread_, &attributes, &CThreadSkeleton::ThreadEntry, this);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    MarkEnded();
    running_.store(0);
    return -1;
  }
  joinable_ = true;
  return 0;
}

void CThreadSkeleton::Stop() {
  RequestStop();
  std::lock_guard<std::mutex> hold(control_);
  if (!joinable_) return;
  if (pthread_equal(thread_, pthread_self())) return;  // never wait for ourselves
  ReapLocked();
}

int CThreadSkeleton::WaitForEnd(uint32_t timeout_ms) {
  {
    std::unique_lock<std::mutex> end(end_mutex_);
    auto has_ended = [this] { return ended_; };
    if (timeout_ms == kWaitInfinite) {
      end_signal_.wait(end, has_ended);
    } else if (!end_signal_.wait_for(end, std::chrono::milliseconds(timeout_ms), has_ended)) {
      return 0;
    }
  }
  std::lock_guard<std::mutex> hold(control_);
  if (joinable_ && !pthread_equal(thread_, pthread_self())) ReapLocked();
  return 1;
}

void CThreadSkeleton::ReapLocked() {
  if (!joinable_) return;
  pthread_join(thread_, nullptr);
  joinable_ = false;
}

void* CThreadSkeleton::ThreadEntry(void* self) {
  static_cast<CThreadSkeleton*>(self)->Body();
  return nullptr;
}

void CThreadSkeleton::Body() {
  try {
    try {
      Run();
    } catch (abi::__forced_unwind&) {
      throw;  // thread cancellation unwinds through here and must not be swallowed
    } catch (const std::bad_alloc&) {
      ReportFatal(kThreadOutOfMemoryMessage);
    } catch (const std::exception&) {
      ReportFatal(kThreadLibraryExceptionMessage);
    }
  } catch (abi::__forced_unwind&) {
    running_.store(0);
    MarkEnded();
    throw;
  } catch (...) {
    ReportFatal(kThreadUnhandledExceptionMessage);
  }
  // Cleared on every way out, so a worker that died of an exception never looks alive.
  running_.store(0);
  MarkEnded();
}

void CThreadSkeleton::ReportFatal(const char* message) {
  try {
    WriteFatalError(ReadableTypeName(typeid(*this)), message);
  } catch (...) {
    // Out of memory even for the report: nothing more can be done for this thread.
  }
}

void CThreadSkeleton::MarkEnded() {
  // Notified under the lock: the moment ended_ is seen, the owner may destroy *this.
  std::lock_guard<std::mutex> end(end_mutex_);
  ended_ = true;
  end_signal_.notify_all();
}

}  // namespace tolvan
