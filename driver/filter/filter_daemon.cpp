#include "driver/filter/filter_daemon_impl.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "driver/filter/filter_engine.h"
#include "driver/filter/log_queue.h"
#include "driver/filter/port_envelope.h"
#include "driver/filter/process_table.h"
#include "platform/fanotify_group.h"
#include "platform/filter_launcher.h"
#include "platform/folders.h"
#include "platform/journal.h"
#include "platform/local_socket.h"
#include "platform/mount_watch.h"

namespace tolvan {

using namespace daemon_detail;

FilterDaemon::FilterDaemon(FilterOptions options, FilterCore* core)
    : impl_(std::make_unique<Impl>(std::move(options), core)) {}
FilterDaemon::~FilterDaemon() = default;
int FilterDaemon::Run() { return impl_->Run(); }

// Takes the filter's lock. Whoever asks whether a filter runs takes the lock shared for a
// moment (FilterLockHolder): a refusal is asked again for a short while, so that such a
// look never keeps a filter from starting. A running filter holds it for good.
static bool TakeLock(int fd) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    usleep(5000);
  }
  return false;
}

bool FilterDaemon::Impl::OwnThread(uint32_t tid) const {
  for (const auto& t : own_tids_)
    if (t.load(std::memory_order_relaxed) == static_cast<int>(tid)) return true;
  return false;
}

int FilterDaemon::Impl::Run() {
  sigset_t signals = LoopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  own_tids_[0] = gettid();
  log_.SetPriorityPrefixes(platform::RunningUnderJournal());
  log_.Start();
  own_tids_[1] = log_.thread_id();
  int status = StartUp();
  if (status == 0) {
    Loop();
    status = exit_code_;
  }
  TearDown();
  log_.Stop();
  return status;
}

int FilterDaemon::Impl::StartUp() {
  std::string error;
  log_.Postf("starting (pid %d), runtime folder %s", getpid(), options_.runtime_dir.c_str());
  if (platform::EnsureFolder(options_.runtime_dir, 0755, &error) != 0) {
    log_.Post("cannot start: " + error);
    return 1;
  }
  // One TolvanFilter at a time: the lock names its holder.
  std::string lock_path = options_.runtime_dir + platform::kFilterLockFileName;
  lock_fd_.Reset(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock_fd_.Valid()) {
    log_.Postf("cannot start: cannot open the lock %s: %s", lock_path.c_str(), strerror(errno));
    return 1;
  }
  // Only root may open the lock: anyone who can open it can hold it (a shared flock needs
  // no more than reading), and a lock held by a user would keep every filter from starting.
  // A lock left by an earlier start keeps the mode it was made with: it is set here.
  if (fchmod(lock_fd_.Get(), 0600) != 0)
    log_.Postf("cannot make %s private: %s", lock_path.c_str(), strerror(errno));
  if (!TakeLock(lock_fd_.Get())) {
    char text[32] = {};
    (void)!pread(lock_fd_.Get(), text, sizeof(text) - 1, 0);
    log_.Postf("cannot start: TolvanFilter already runs (process %d holds %s)", std::atoi(text),
               lock_path.c_str());
    lock_fd_.Reset();
    return 1;
  }
  char pid_text[32];
  int len = std::snprintf(pid_text, sizeof(pid_text), "%d\n", getpid());
  if (ftruncate(lock_fd_.Get(), 0) != 0 || pwrite(lock_fd_.Get(), pid_text, len, 0) != len)
    log_.Postf("cannot write the holder into %s: %s", lock_path.c_str(), strerror(errno));

  // Every held event and every cached process keeps a descriptor.
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
      log_.Postf("cannot raise the descriptor limit: %s", strerror(errno));
  }

  sigset_t signals = LoopSignals();
  signal_fd_.Reset(signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
  wake_fd_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  epoll_fd_.Reset(epoll_create1(EPOLL_CLOEXEC));
  fd_folder_.Reset(open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!signal_fd_.Valid() || !wake_fd_.Valid() || !epoll_fd_.Valid() || !fd_folder_.Valid()) {
    log_.Postf("cannot start: %s", strerror(errno));
    return 1;
  }

  socket_path_ = options_.runtime_dir + std::string(kPortName);
  int listen_fd = platform::ListenSeqPacket(socket_path_, 0600, 8, &error);
  if (listen_fd < 0) {
    log_.Post("cannot start: " + error);
    return 1;
  }
  listen_fd_.Reset(listen_fd);

  if (group_.Open(&error) != 0) {
    log_.Post("cannot start: " + error + " (TolvanFilter must run as root)");
    return 1;
  }
  if (!options_.mounts.empty()) {
    for (const std::string& path : options_.mounts) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) {
        log_.Postf("cannot start: %s: %s", path.c_str(), strerror(errno));
        return 1;
      }
      if (mark_scope_.Add(st.st_dev, path, 0, &error) != 0) {
        log_.Post("cannot start: " + error);
        return 1;
      }
      log_.Post("intercepting opens on the filesystem of " + path);
    }
  } else {
    MarkInitial();
  }

  auto add = [&](int fd, Tag tag, uint64_t low, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = Data(tag, low);
    return epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_ADD, fd, &ev);
  };
  if (add(group_.fd(), kTagFanotify, 0, EPOLLIN) != 0 ||
      add(listen_fd_.Get(), kTagListen, 0, EPOLLIN) != 0 ||
      add(signal_fd_.Get(), kTagSignal, 0, EPOLLIN) != 0 ||
      add(wake_fd_.Get(), kTagWake, 0, EPOLLIN) != 0) {
    log_.Postf("cannot start: epoll: %s", strerror(errno));
    return 1;
  }

  // BPF LSM mode: renames, deletions, links, truncations and attribute changes of covered
  // files are refused in the kernel; its covering thread is one of our own.
  std::string lsm_why;
  lsm_ = LsmMode::Start([this](const std::string& line) { log_.Post(line); },
                        [this] { own_tids_[6] = gettid(); }, &lsm_why);
  if (lsm_ && add(lsm_->denial_fd(), kTagLsm, 0, EPOLLIN) != 0) lsm_.reset();
  log_.Post(lsm_ ? "mode: BPF LSM" : "mode: fanotify only (" + lsm_why + ")");

  heartbeat_ = MonotonicMs();
  watchdog_thread_ = std::thread([this] { WatchdogThread(); });
  // Its thread opens folders on marked filesystems: the loop answers them as its own.
  coverage_.SetNoticeWake(wake_fd_.Get());
  if (coverage_.Start(&own_tids_[5], &error) != 0)
    log_.Post("protected files are followed by name only (renames and links are not "
              "followed, deletions are not reported): " + error);
  else
    coverage_running_ = true;
  if (options_.mounts.empty()) {
    // New mounts are marked a moment after they appear (a burst of mounts costs one pass).
    auto on_new_mount = [this] {
      own_tids_[2] = gettid();
      MarkInitial();
    };
    // Unmounts too: a pass forgets what is gone, and sees a filesystem mounted in place of
    // one unmounted (whose mount id the kernel may have given again).
    mount_watch_.CallBackOnEveryChange();
    if (mount_watch_.Start(on_new_mount, kNewMountQuietMs) != 0)
      log_.Post("cannot watch /proc/self/mountinfo: new mounts will not be intercepted");
    else
      MarkInitial();  // what was mounted between the first pass and the watch's start
  }
  log_.Postf("running: port %s, version 0x%X", socket_path_.c_str(), kDriverVersion);
  return 0;
}

void FilterDaemon::Impl::Loop() {
  epoll_event events[32];
  while (!unload_) {
    int64_t now = MonotonicMs();
    int timeout = 250;  // heartbeat for the watchdog
    int64_t deadline = engine_.NextDeadline();
    if (deadline >= 0) timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(timeout, deadline - now)));
    int n = epoll_wait(epoll_fd_.Get(), events, 32, timeout);
    heartbeat_.store(MonotonicMs());
    if (watchdog_fired_) {
      exit_code_ = 1;
      break;
    }
    // Exits first: the process table then never answers for a process that has exited,
    // without asking each process's pidfd on every event. (A pid comes back only after the
    // kernel has gone round its whole pid space, never within one turn of this loop.)
    for (int i = 0; i < n; ++i) {
      uint64_t data = events[i].data.u64;
      if (static_cast<Tag>(data >> 56) != kTagPidfd) continue;
      uint64_t low = data & ((1ull << 56) - 1);
      uint32_t id = static_cast<uint32_t>(low & 0xFFFFFFFFu);
      int pidfd = static_cast<int>(low >> 32);
      if (processes_.Exited(id, pidfd)) {
        core_->OnProcessExit(id);
        if (lsm_) lsm_->ForgetProcess(id);
      }
    }
    for (int i = 0; i < n; ++i) {
      uint64_t data = events[i].data.u64;
      uint64_t low = data & ((1ull << 56) - 1);
      switch (static_cast<Tag>(data >> 56)) {
        case kTagFanotify: OnFanotify(); break;
        case kTagListen: OnListen(); break;
        case kTagConnection: OnConnection(static_cast<uint32_t>(low), events[i].events); break;
        case kTagSignal: OnSignal(); break;
        case kTagWake: OnWake(); break;
        case kTagLsm: lsm_->OnDenials([this](const LsmMode::Refusal& r) { AskAboutRefusal(r); }); break;
        case kTagPidfd: break;  // above
      }
    }
    engine_.OnTimer(MonotonicMs(), &done_);
    Deliver();
    Pump();
  }
}

void FilterDaemon::Impl::LogStatistics() {
  log_.Postf("statistics: %zu cached verdicts, %zu processes watched, %zu opens and writes "
             "waiting, %llu ignore marks set (%llu since the start), %zu protected files "
             "indexed, %llu log lines dropped",
             core_->cache().size(), processes_.size(), waiters_.size(),
             static_cast<unsigned long long>(ignore_marks_held_),
             static_cast<unsigned long long>(ignore_marks_), coverage_.indexed(),
             static_cast<unsigned long long>(log_.dropped()));
}

void FilterDaemon::Impl::TearDown() {
  // Nobody is left waiting: every held open and registry write is allowed.
  for (auto& [ticket, w] : waiters_) Answer(w, false);
  waiters_.clear();
  stop_threads_ = true;
  coverage_.RequestStop();
  lsm_.reset();
  if (watchdog_thread_.joinable()) watchdog_thread_.join();
  mount_watch_.Stop();
  if (shutdown_thread_.joinable()) shutdown_thread_.join();
  // The loop answers no more: closing the group lets the coverage thread's own opens go.
  group_.Close();
  coverage_.Stop();
  connections_.clear();
  if (listen_fd_.Valid()) {
    listen_fd_.Reset();
    unlink(socket_path_.c_str());
  }
  if (lock_fd_.Valid()) {
    unlink((options_.runtime_dir + platform::kFilterLockFileName).c_str());
    lock_fd_.Reset();
  }
  log_.Postf("stopped (%llu ignore marks were set)",
             static_cast<unsigned long long>(ignore_marks_));
}

}  // namespace tolvan
