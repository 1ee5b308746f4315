#include "platform/mount_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
  bool pending = false;  // a burst that added a mount is under way
  for (;;) {
    // The mount table reports a change as POLLPRI (with POLLERR); waiting for quiet while a
    // burst is pending.
    pollfd waits[2] = {{table_.Get(), POLLPRI, 0}, {stop_event_.Get(), POLLIN, 0}};
    int n = poll(waits, 2, pending ? quiet_ms_ : -1);
    if (n < 0) continue;
    if (waits[1].revents & POLLIN) return;
    if (n == 0) {
      pending = false;
      if (callback_) callback_();
      continue;
    }
    if (waits[0].revents & (POLLPRI | POLLERR)) {
      std::set<std::string> now = ReadIds();
      for (const std::string& id : now) {
        if (known_.count(id) == 0) pending = true;
      }
      known_ = std::move(now);
    }
  }
}

}  // namespace tolvan::platform
