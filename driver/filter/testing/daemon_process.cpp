/*
 * Helpers for tests that run code in child processes. DaemonProcess forks a function or execs a
 * program, polls for its exit until a deadline, and otherwise kills and reaps it; each child gets
 * SIGKILL when its parent dies. Wait returns the exit status, -1 when the child is still running
 * at the deadline, and -2 after a signal, a waitpid error, or when there is no child.
 * TempRuntimeDir makes and removes a protected runtime folder, and KillFilterOf kills whichever
 * filter holds a folder's lock.
 */
#include "driver/filter/testing/daemon_process.h"

#include "platform/filter_launcher.h"
#include "platform/protected_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tolvan::testing {

bool DaemonProcess::Fork(const std::function<int()>& body) {
  // An earlier child is killed and reaped first, so pid_ tracks one child at a time.
  Kill();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Never outlive the test: a listener left behind would hold opens on its mount.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // _exit skips the parent's atexit handlers and test teardown; the body's return value becomes
    // the exit status.
    _exit(body());
  }
  return true;
}

bool DaemonProcess::Exec(const std::string& program, const std::vector<std::string>& args,
                         const std::string& runtime_dir, const std::string& log_path) {
  Kill();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!runtime_dir.empty()) setenv("TOLVAN_RUNTIME_DIR", runtime_dir.c_str(), 1);
    if (!log_path.empty()) {
      int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        // The duplicates on 1 and 2 do not carry O_CLOEXEC, so the log stays open across exec
        // while the original descriptor closes.
        dup2(fd, 1);
        dup2(fd, 2);
      }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; 127 tells that apart from the program's own codes.
    _exit(127);
  }
  return true;
}

bool DaemonProcess::running() {
  if (pid_ <= 0) return false;
  // A zero timeout makes one check. If the child has exited, this reaps it and clears pid_, so its
  // status is gone and a later Wait returns -2.
  return Wait(0) == -1;
}

void DaemonProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int DaemonProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -2;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // WEXITSTATUS is read only after a normal exit; a signal death gives -2.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    if (r < 0) {
      pid_ = -1;
      return -2;
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void DaemonProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int RunInChild(const std::function<int()>& body, int timeout_ms) {
  DaemonProcess child;
  if (!child.Fork(body)) return -1;
  int status = child.Wait(timeout_ms);
  return status;  // the destructor kills a child that is still running
}

int RunOpener(const std::vector<std::string>& args, int timeout_ms) {
  DaemonProcess child;
  if (!child.Exec(TOLVAN_FILTER_OPENER, args, "")) return -1;
  return child.Wait(timeout_ms);
}

TempRuntimeDir::TempRuntimeDir() {
  // The programs refuse a runtime folder under a folder others may write to (/tmp).
  std::string made = platform::MakeProtectedTempFolder("tolvan-runtime-");
  // A trailing slash is added; path_ stays empty when the folder cannot be made, and the
  // destructor then removes nothing.
  if (!made.empty()) path_ = made + "/";
}

TempRuntimeDir::~TempRuntimeDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> SanitizerEnvironment() {
  std::vector<std::string> settings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // rfind with position 0 is a prefix test: only ASAN_ and UBSAN_ settings are kept.
    if (entry.rfind("ASAN_", 0) == 0 || entry.rfind("UBSAN_", 0) == 0) settings.push_back(entry);
  }
  return settings;
}

void KillFilterOf(const std::string& runtime_dir) {
  int filter = platform::FilterLockHolder(runtime_dir);
  // A holder of 0 or less means none; this process is never killed, even if it holds the lock.
  if (filter <= 0 || filter == getpid()) return;
  kill(filter, SIGKILL);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 20 ms, for up to 5 s, until no process holds the lock.
  while (platform::FilterLockHolder(runtime_dir) != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tolvan::testing
