#include "platform/mount_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace tolvan::platform {

std::set<std::string> MountWatch::MountIds(const std::string& mountinfo_text) {
  std::set<std::string> ids;
  std::istringstream lines(mountinfo_text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t space = line.find(' ');
    if (space != std::string::npos && space > 0) ids.insert(line.substr(0, space));
  }
  return ids;
}

std::set<std::string> MountWatch::ReadIds() {
  std::string text;
  char buffer[8192];
  lseek(table_.Get(), 0, SEEK_SET);
  for (;;) {
    ssize_t n = read(table_.Get(), buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return MountIds(text);
}

int MountWatch::Start(std::function<void()> on_new_mount, int quiet_ms, const std::string& mountinfo) {
  Stop();
  path_ = mountinfo;
  callback_ = std::move(on_new_mount);
  quiet_ms_ = quiet_ms;
  table_.Reset(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  stop_event_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!table_.Valid() || !stop_event_.Valid()) return -1;
  known_ = ReadIds();
  thread_ = std::thread(&MountWatch::Run, this);
  return 0;
}

void MountWatch::Stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    ssize_t ignored = write(stop_event_.Get(), &one, sizeof(one));
    (void)ignored;
    thread_.join();
  }
  table_.Reset();
  stop_event_.Reset();
}

void MountWatch::Run() {
  using Clock = std::chrono::steady_clock;
  // A table that never falls quiet (a machine mounting in a loop) must not hold the call
  // back for ever: the new filesystem would stay unprotected. A burst is reported at the
  // latest this long after its first new mount.
  const auto longest_wait = std::chrono::milliseconds(kLongestWaitFactor * quiet_ms_);
  bool pending = false;  // a burst that added a mount is under way
  Clock::time_point report_by{};
  for (;;) {
    int timeout = -1;
    if (pending) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(report_by - Clock::now());
      timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, quiet_ms_));
    }
    // The mount table reports a change as POLLPRI (with POLLERR); waiting for quiet while a
    // burst is pending.
    pollfd waits[2] = {{table_.Get(), POLLPRI, 0}, {stop_event_.Get(), POLLIN, 0}};
    int n = poll(waits, 2, timeout);
    if (n < 0) continue;
    if (waits[1].revents & POLLIN) return;
    if (n == 0 || (pending && Clock::now() >= report_by)) {
      pending = false;
      if (callback_) callback_();
      if (n == 0) continue;
    }
    if (waits[0].revents & (POLLPRI | POLLERR)) {
      std::set<std::string> now = ReadIds();
      if (every_change_ && !pending) {
        pending = true;
        report_by = Clock::now() + longest_wait;
      }
      for (const std::string& id : now) {
        if (known_.count(id) == 0 && !pending) {
          pending = true;
          report_by = Clock::now() + longest_wait;
        }
      }
      known_ = std::move(now);
    }
  }
}

}  // namespace tolvan::platform
