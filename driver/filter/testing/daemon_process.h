// A TolvanFilter (or any process) started for a test and always stopped: the destructor
// kills it with SIGKILL and reaps it, so a failing test never leaves a permission listener
// behind. A killed listener's held opens are allowed by the kernel.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvan::testing {

class DaemonProcess {
 public:
  DaemonProcess() = default;
  ~DaemonProcess() { Kill(); }
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // Runs `body` in a forked child, whose exit status is body's result.
  bool Fork(const std::function<int()>& body);
  // Runs `program` with `args`, with TOLVAN_RUNTIME_DIR set to `runtime_dir`; its output
  // goes to `log_path` when given.
  bool Exec(const std::string& program, const std::vector<std::string>& args,
            const std::string& runtime_dir, const std::string& log_path = "");

  pid_t pid() const { return pid_; }
  bool running();
  void Signal(int signal);
  // Waits up to `timeout_ms` for the process to end; returns its exit status, or -1 when
  // it still runs (or ended by a signal: -2).
  int Wait(int timeout_ms);
  void Kill();

 private:
  pid_t pid_ = -1;
};

// Runs `body` in a forked child and returns its exit status (or -1 after `timeout_ms`, the
// child then killed). Used for openers: a test's own process may be the connected service,
// whose opens are never examined.
int RunInChild(const std::function<int()>& body, int timeout_ms = 10000);

// This process's sanitizer settings (ASAN_… and UBSAN_… entries of its environment), for a
// program a test starts with an environment of its own: the program then reports what the
// test run asks for.
std::vector<std::string> SanitizerEnvironment();

// Ends the TolvanFilter that holds the lock in `runtime_dir` (one a service started: it
// outlives the service, as a loaded driver would) with SIGKILL, and waits up to 5 s for the
// lock to be free. Call it after the service has ended, or the service starts another.
void KillFilterOf(const std::string& runtime_dir);

// Runs the opener program (testing/opener) with `args` in a clean child process and returns
// its exit status (see opener_main.cpp), -1 after `timeout_ms` (the child then killed).
int RunOpener(const std::vector<std::string>& args, int timeout_ms = 10000);

// A fresh runtime folder (trailing '/') that the programs' folder rules accept (under /run
// as root; see platform/protected_folder.h), removed with everything in it.
class TempRuntimeDir {
 public:
  TempRuntimeDir();
  ~TempRuntimeDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tolvan::testing
