// The watchdog: takes the fanotify group away from an event loop that stopped answering,
// so that the kernel lets every waiting open through.
#include "driver/filter/filter_daemon_impl.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <syslog.h>

#include <cstring>

namespace tolvan {

using namespace daemon_detail;

void FilterDaemon::Impl::WatchdogThread() {
  own_tids_[3] = gettid();
  while (!stop_threads_) {
    usleep(250 * 1000);
    int64_t idle = MonotonicMs() - heartbeat_.load();
    if (idle > options_.stall_ms && !watchdog_fired_) {
      // The loop is stuck: take the group away from it. Replacing the descriptor (rather
      // than closing it) keeps its number from being reused under the loop; the group's
      // last reference goes and the kernel allows every waiting open.
      int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null_fd >= 0) {
        dup3(null_fd, group_.fd(), O_CLOEXEC);
        close(null_fd);
      }
      watchdog_fired_ = true;
      log_.PostAt(LOG_CRIT, "the event loop has not answered for " + std::to_string(idle) +
                                " ms: interception is off and this machine is UNPROTECTED "
                                "until TolvanFilter restarts");
      uint64_t one = 1;
      (void)!write(wake_fd_.Get(), &one, sizeof(one));
    }
  }
}

}  // namespace tolvan
