/*
 * Talks to the service's supervisor and the machine. It detects systemd, sends notification
 * datagrams to $NOTIFY_SOCKET, and judges a shutdown from the first line that systemctl or
 * runlevel prints. It also runs a command as a child and waits for it. The functions share no
 * state, and each call stands alone.
 */
#include "platform/supervisor.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/local_socket.h"

namespace tolvan::platform {

bool SystemdRunning() {
  struct stat st {};
  return lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

int NotifySupervisor(std::string_view state) {
  const char* socket_name = std::getenv("NOTIFY_SOCKET");
  if (socket_name == nullptr || socket_name[0] == '\0') return 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  size_t length = std::strlen(socket_name);
  // The name must fit into sun_path with a byte to spare. The zeroed address then keeps a
  // terminating NUL.
  if (length >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, socket_name, length);
  // A leading '@' marks a Linux abstract name, whose first byte must be NUL; `length` still counts
  // that byte.
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return -1;
  // The address length covers exactly the name bytes. Abstract names need this because they carry
  // no terminating NUL.
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  ssize_t sent = sendto(fd.Get(), state.data(), state.size(), MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr*>(&address), size);
  return sent == static_cast<ssize_t>(state.size()) ? 0 : -1;
}

namespace {

// First line of what `command` prints; empty when it cannot run.
std::string FirstLineOf(const char* command) {
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return {};
  char line[256] = {0};
  // Only the first line is read, cut at 255 bytes; if nothing is printed, the result is empty.
  if (std::fgets(line, sizeof(line), pipe) == nullptr) line[0] = '\0';
  pclose(pipe);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

bool ShutdownInProgress() {
  if (SystemdRunning()) {
    return FirstLineOf("systemctl is-system-running 2>/dev/null") == "stopping";
  }
  std::string level = FirstLineOf("runlevel 2>/dev/null");
  // runlevel prints "previous current", e.g. "N 5" or "5 6". The last character is the current
  // level: 0 for halt, 6 for reboot.
  return !level.empty() && (level.back() == '0' || level.back() == '6');
}

int RunCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed. _exit leaves the parent's atexit handlers and stdio buffers
    // alone in the child.
    _exit(127);
  }
  int status = 0;
  // A wait interrupted by a signal is retried. A child that ended by a signal gives -1.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tolvan::platform
