/*
 * Starts the filter daemon and tells whether it runs. FilterLockHolder probes the daemon's lock
 * file with a non-blocking shared flock and reads the pid written in it, and WaitForFilterLock
 * repeats that probe until the wanted state or a deadline. StartDetached runs a program through a
 * double fork, with a close-on-exec pipe that reports whether execve succeeded.
 */
#include "platform/filter_launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace tolvan::platform {

int FilterLockHolder(const std::string& runtime_dir) {
  const std::string path = runtime_dir + kFilterLockFileName;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing lock file counts as nobody holding the lock.
  if (fd < 0) return 0;
  int holder = 0;
  // The shared lock is refused only while someone holds the lock exclusively; when it is granted,
  // the close below drops it again and 0 is returned.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    // The pid is read as text, so "4321\n" gives 4321; empty or non-numeric text gives 0, which
    // becomes -1 (held, pid not written yet).
    if (n > 0) holder = std::atoi(text);
    if (holder <= 0) holder = -1;
  }
  close(fd);
  return holder;
}

int StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, std::string* error) {
  // Checked before forking, so a missing or non-executable program gets an error that names the
  // reason.
  if (access(program.c_str(), X_OK) != 0) {
    *error = program + ": " + std::strerror(errno);
    return -1;
  }
  std::vector<std::string> args;
  args.push_back(program);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into args, which must stay alive until execve.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The environment is put together before the fork: a child of a threaded process may
  // not allocate.
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals == text.npos ? text.size() : equals + 1);
    bool replaced = false;
    // name keeps its '=', so an own entry "PATH=/bin" replaces the inherited PATH but not a
    // variable such as PATHX.
    for (const std::string& own : environment) replaced = replaced || own.starts_with(name);
    if (!replaced) envp.push_back(*entry);
  }
  for (const std::string& own : environment) envp.push_back(const_cast<char*>(own.c_str()));
  envp.push_back(nullptr);

  // A pipe closed on exec tells whether the grandchild got to run the program.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = program + ": " + std::strerror(errno);
    return -1;
  }
  const pid_t child = fork();
  if (child < 0) {
    *error = program + ": " + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (child == 0) {
    close(report[0]);
    // The new session and the second fork leave the grandchild without the caller as parent once
    // the intermediate child exits.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    execve(argv[0], argv.data(), envp.data());
    const int failure = errno;
    // Reached only when execve failed: its errno goes up the pipe before the exit.
    [[maybe_unused]] ssize_t written = write(report[1], &failure, sizeof(failure));
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  // Reaps the intermediate child, which exits right after its fork; status 0 means the grandchild
  // was forked.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int failure = 0;
  ssize_t n;
  // The read waits until every write end is closed. A successful execve closes the grandchild's
  // end by O_CLOEXEC, so the read returns 0 bytes, while a failure first writes its errno.
  while ((n = read(report[0], &failure, sizeof(failure))) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = program + ": cannot start a detached process";
    return -1;
  }
  if (n == static_cast<ssize_t>(sizeof(failure))) {
    *error = program + ": " + std::strerror(failure);
    return -1;
  }
  return 0;
}

bool WaitForFilterLock(const std::string& runtime_dir, bool held, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Any nonzero holder, -1 included, counts as held; with a time-out of 0 the state is checked
    // exactly once.
    if ((FilterLockHolder(runtime_dir) != 0) == held) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tolvan::platform
