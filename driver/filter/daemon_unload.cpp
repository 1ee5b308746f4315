// Unloading and its protection: requests from the port and from signals, refused while
// protected unless mandatory, and the check whether the system is shutting down (which
// makes a stop signal mandatory).
#include "driver/filter/filter_daemon_impl.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <string.h>
#include <sys/wait.h>

#include <cstring>

extern char** environ;

namespace tolvan {

using namespace daemon_detail;

void FilterDaemon::Impl::RequestUnload(bool force, const char* who, Connection* reply_to) {
  if (!engine_.MayUnload(force)) {
    log_.Postf("unload requested by %s refused: %s", who,
               engine_.service_pid() != 0 ? "the service is connected"
                                          : "unload protection is on");
    if (reply_to) SendValues(*reply_to, EnvelopeKind::kUnloadResult, {kStatusFltDoNotDetach});
    return;
  }
  log_.Postf("unloading%s on request of %s", force ? " (forced)" : "", who);
  if (reply_to) SendValues(*reply_to, EnvelopeKind::kUnloadResult, {kStatusSuccess});
  unload_ = true;
}

void FilterDaemon::Impl::OnSignal() {
  signalfd_siginfo info;
  while (read(signal_fd_.Get(), &info, sizeof(info)) == sizeof(info)) {
    if (info.ssi_signo == SIGPIPE || info.ssi_signo == SIGHUP) continue;
    if (info.ssi_signo == SIGUSR1) {
      LogStatistics();
      continue;
    }
    if (info.ssi_signo == SIGUSR2) {
      if (options_.test_stall) {
        // Test hook: the loop stops answering until the watchdog has taken the group.
        log_.Post("test hook: the event loop stops answering");
        for (int waited = 0; waited < 4 * options_.stall_ms && !watchdog_fired_; waited += 50)
          usleep(50 * 1000);
      }
      continue;
    }
    char who[64];
    std::snprintf(who, sizeof(who), "signal %u from pid %u", info.ssi_signo, info.ssi_pid);
    if (engine_.MayUnload(false)) {
      RequestUnload(false, who, nullptr);
    } else if (shutdown_state_ == 0) {
      // Refused unless the system is going down; finding that out must not hold the loop.
      log_.Postf("%s: checking whether the system is shutting down", who);
      shutdown_state_ = 1;
      if (shutdown_thread_.joinable()) shutdown_thread_.join();
      shutdown_thread_ = std::thread([this] { ShutdownCheckThread(); });
    }
  }
}

void FilterDaemon::Impl::OnWake() {
  uint64_t count;
  (void)!read(wake_fd_.Get(), &count, sizeof(count));
  SendNotices();
  int state = shutdown_state_.load();
  if (state == 2 || state == 3) {
    shutdown_state_ = 0;
    RequestUnload(state == 3, state == 3 ? "system shutdown" : "a stop signal", nullptr);
  }
}

void FilterDaemon::Impl::ShutdownCheckThread() {
  own_tids_[4] = gettid();
  // Is the whole system going down? Then an unload is mandatory. Asked in a thread of its
  // own: systemctl may take its time, and the loop must keep answering meanwhile.
  int state = 2;
  int out[2];
  if (pipe2(out, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"systemctl", "is-system-running", nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "systemctl", &actions, nullptr, const_cast<char**>(argv),
                     environ) == 0) {
      close(out[1]);
      out[1] = -1;
      char text[64] = {};
      size_t got = 0;
      for (int i = 0; i < 30 && got < sizeof(text) - 1; ++i) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
          ssize_t n = read(out[0], text + got, sizeof(text) - 1 - got);
          if (n <= 0) break;
          got += static_cast<size_t>(n);
        }
      }
      if (std::strncmp(text, "stopping", 8) == 0) state = 3;
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[0]);
    if (out[1] >= 0) close(out[1]);
  }
  shutdown_state_ = state;
  uint64_t one = 1;
  (void)!write(wake_fd_.Get(), &one, sizeof(one));
}

}  // namespace tolvan
