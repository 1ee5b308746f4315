#include "platform/process_handle.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process_info.h"

namespace tolvan::platform {
namespace {

class PidfdHandle final : public ProcessHandle {
 public:
  explicit PidfdHandle(int fd) : fd_(fd) {}
  ~PidfdHandle() override { close(fd_); }
  PidfdHandle(const PidfdHandle&) = delete;
  PidfdHandle& operator=(const PidfdHandle&) = delete;

  bool IsRunning() override {
    // A pidfd becomes readable when its process has ended.
    pollfd entry{fd_, POLLIN, 0};
    int ready = poll(&entry, 1, 0);
    return ready == 0;
  }

  int Terminate() override {
    return syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0) == 0 ? 0 : -1;
  }

 private:
  int fd_;
};

class PidfdSource final : public ProcessHandleSource {
 public:
  std::unique_ptr<ProcessHandle> Open(const ProcessIdentity& identity) override {
    if (identity.pid == 0 || identity.start_time == 0) return nullptr;
    int fd = PidfdOpen(identity.pid);
    if (fd < 0) return nullptr;
    // The pidfd names whatever process held the pid when it was opened; the start time,
    // read after the open, says whether that is still the process of `identity`.
    if (ProcessStartTime(identity.pid) != identity.start_time) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<PidfdHandle>(fd);
  }
};

}  // namespace

ProcessHandleSource& SystemProcessHandles() {
  static PidfdSource source;
  return source;
}

}  // namespace tolvan::platform
