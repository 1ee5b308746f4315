/*
 * Starts dbus-daemon as a child and reads back the bus address it prints, leaving the address
 * empty on any failure; the destructor ends the child by its pid.
 */
#include "tray/testing/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tolvan::testing {

PrivateBus::PrivateBus() {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    // --print-address=3 makes the daemon write its address to fd 3, the pipe's write end.
    execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
          "--print-address=3", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy closed, read returns end of file if the child exits before printing,
  // which ends the loop below.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  // The address is one line; a daemon that does not start within 10 s is given up.
  std::string line;
  char buffer[256];
  pollfd wait{fds[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
    ssize_t got = read(fds[0], buffer, sizeof(buffer));
    if (got <= 0) break;
    line.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  size_t end = line.find('\n');
  if (end != std::string::npos) address_ = line.substr(0, end);
}

PrivateBus::~PrivateBus() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace tolvan::testing
