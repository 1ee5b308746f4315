#include "driver/filter/filter_daemon.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "common/utf16.h"
#include "driver/core/port_codec.h"
#include "driver/filter/filter_engine.h"
#include "driver/filter/log_queue.h"
#include "driver/filter/lsm/lsm_mode.h"
#include "driver/filter/port_envelope.h"
#include "driver/filter/process_table.h"
#include "platform/fanotify_group.h"
#include "platform/filter_launcher.h"
#include "platform/folders.h"
#include "platform/journal.h"
#include "platform/local_socket.h"
#include "platform/mount_table.h"
#include "platform/mount_watch.h"
#include "platform/syscall_flags.h"

extern char** environ;

namespace tolvan {
namespace {

using platform::FanotifyEvent;
using platform::UniqueFd;

// epoll tags (high byte of the event data).
enum Tag : uint64_t {
  kTagFanotify = 1,
  kTagListen = 2,
  kTagConnection = 3,
  kTagSignal = 4,
  kTagPidfd = 5,
  kTagWake = 6,
  kTagLsm = 7,  // the BPF LSM guard's refusals
};
uint64_t Data(Tag tag, uint64_t low) { return (static_cast<uint64_t>(tag) << 56) | low; }

int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr int kMaxConnections = 16;
constexpr uint32_t kMaxCredits = 256;
constexpr size_t kEventBatch = 64;
constexpr int kNewMountQuietMs = 100;

struct Connection {
  UniqueFd fd;
  platform::PeerCredentials peer;
  PortRole role{};  // 0 until Hello
  bool greeted = false;
  uint32_t credits = 0;
};

// Who waits for a decision: an opener held by a permission event, or a registry writer.
struct Waiter {
  bool registry = false;
  int fd = -1;           // permission event descriptor
  uint32_t tid = 0;
  uint32_t pid = 0;      // the opener's process, once known
  bool exec = false;
  bool created = false;  // the open created the file
  uint32_t connection = 0;  // registry: connection id
  // A question about a change the BPF LSM guard refused (no descriptor to answer): an
  // allow lets the process retry it.
  bool lsm_retry = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The path an event's descriptor names, in `buffer` (empty when it cannot be read).
// `fd_folder` is /proc/self/fd, opened once, so each look-up walks one name instead of
// the whole path; nothing is allocated.
std::string_view FdPath(int fd_folder, int fd, std::span<char> buffer) {
  char name[16];
  std::snprintf(name, sizeof(name), "%d", fd);
  ssize_t n = readlinkat(fd_folder, name, buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  return std::string_view(buffer.data(), static_cast<size_t>(n));
}

// Blocks the signals the loop takes through its signalfd; threads started afterwards
// inherit the mask.
sigset_t LoopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGUSR1);  // log the statistics
  sigaddset(&set, SIGUSR2);  // the stall test hook (ignored unless enabled)
  return set;
}

}  // namespace

class FilterDaemon::Impl {
 public:
  Impl(FilterOptions options, FilterCore* core)
      : options_(std::move(options)), core_(core), engine_(core) {}

  int Run();

 private:
  int StartUp();
  void TearDown();
  void Loop();

  void OnFanotify();
  void OnListen();
  void OnConnection(uint32_t id, uint32_t events);
  void OnSignal();
  void OnWake();
  void OnEnvelope(uint32_t id, Connection& c, const Envelope& e);
  void CloseConnection(uint32_t id);
  void Pump();
  void Deliver();
  void HandleAccess(const FanotifyEvent& event, const ProcessFacts& facts);
  void Answer(const Waiter& w, bool block);
  void RemoveCreatedFile(int fd);
  // Judges a change the BPF LSM guard refused as a write of its file by its process.
  void AskAboutRefusal(const LsmMode::Refusal& refusal);
  void SendValues(Connection& c, EnvelopeKind kind, std::initializer_list<uint32_t> values);
  void RequestUnload(bool force, const char* who, Connection* reply_to);
  bool OwnThread(uint32_t tid) const;
  void MarkInitial();
  // The process table's lookup; watches what became known. 0, or -1 when `tid` is gone.
  int LookUpProcess(uint32_t tid, ProcessFacts* facts);
  void LogStatistics();
  void WatchdogThread();
  void ShutdownCheckThread();

  FilterOptions options_;
  FilterCore* core_;
  FilterEngine engine_;
  LogQueue log_;
  platform::FanotifyGroup group_;
  ProcessTable processes_;

  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  UniqueFd epoll_fd_;
  UniqueFd signal_fd_;
  UniqueFd wake_fd_;
  UniqueFd fd_folder_;  // /proc/self/fd
  char path_buffer_[4096];
  std::string socket_path_;

  std::unordered_map<uint32_t, Connection> connections_;
  uint32_t next_connection_ = 1;
  uint32_t service_connection_ = 0;

  std::unordered_map<uint64_t, Waiter> waiters_;
  uint64_t next_ticket_ = 1;
  std::vector<Decided> done_;
  // Exec opens that were allowed: the open event that follows for the same thread and file
  // is part of the same exec and passes without a second judgement.
  std::unordered_map<uint32_t, std::pair<dev_t, ino_t>> exec_follow_;
  uint64_t table_generation_ = 0;
  uint64_t ignore_marks_ = 0;

  // Threads and their ids (the loop answers our own threads' opens first, unexamined).
  std::atomic<int> own_tids_[6] = {};
  std::thread watchdog_thread_, shutdown_thread_;
  platform::MountWatch mount_watch_;
  std::atomic<bool> stop_threads_{false};
  std::atomic<int64_t> heartbeat_{0};
  std::atomic<bool> watchdog_fired_{false};
  std::atomic<int> shutdown_state_{0};  // 0 idle, 1 checking, 2 not shutting down, 3 shutting down
  std::mutex mark_mutex_;  // start-up and the mount watch thread both mark
  std::set<std::pair<unsigned, unsigned>> marked_;  // guarded by mark_mutex_
  // The BPF LSM mode, where the kernel offers it (null: fanotify only).
  std::unique_ptr<LsmMode> lsm_;

  // getpid() is a system call on every event otherwise (glibc no longer caches it).
  const uint32_t own_pid_ = static_cast<uint32_t>(getpid());
  bool unload_ = false;
  int exit_code_ = 0;
  // Room for a batch of received messages, each in a slot that also shows an oversized
  // one as such.
  static constexpr size_t kReceiveSlot = (kMaxEnvelopeSize + 64 + 7) & ~size_t{7};
  static constexpr int kReceiveBatch = 8;
  alignas(8) uint8_t rx_[kReceiveSlot * kReceiveBatch];
  alignas(8) uint8_t tx_[kMaxEnvelopeSize + 64];
};

FilterDaemon::FilterDaemon(FilterOptions options, FilterCore* core)
    : impl_(std::make_unique<Impl>(std::move(options), core)) {}
FilterDaemon::~FilterDaemon() = default;
int FilterDaemon::Run() { return impl_->Run(); }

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
  lock_fd_.Reset(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock_fd_.Valid()) {
    log_.Postf("cannot start: cannot open the lock %s: %s", lock_path.c_str(), strerror(errno));
    return 1;
  }
  if (flock(lock_fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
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
      if (group_.MarkFilesystem(path, &error) != 0) {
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
                        [this] { own_tids_[5] = gettid(); }, &lsm_why);
  if (lsm_ && add(lsm_->denial_fd(), kTagLsm, 0, EPOLLIN) != 0) lsm_.reset();
  log_.Post(lsm_ ? "mode: BPF LSM" : "mode: fanotify only (" + lsm_why + ")");

  heartbeat_ = MonotonicMs();
  watchdog_thread_ = std::thread([this] { WatchdogThread(); });
  if (options_.mounts.empty()) {
    // New mounts are marked a moment after they appear (a burst of mounts costs one pass).
    auto on_new_mount = [this] {
      own_tids_[2] = gettid();
      MarkInitial();
    };
    if (mount_watch_.Start(on_new_mount, kNewMountQuietMs) != 0)
      log_.Post("cannot watch /proc/self/mountinfo: new mounts will not be intercepted");
    else
      MarkInitial();  // what was mounted between the first pass and the watch's start
  }
  log_.Postf("running: port %s, version 0x%X", socket_path_.c_str(), kDriverVersion);
  return 0;
}

void FilterDaemon::Impl::MarkInitial() {
  std::lock_guard lock(mark_mutex_);
  std::vector<platform::MountEntry> mounts;
  std::string error;
  if (platform::ReadMountInfo(&mounts, &error) != 0) {
    log_.Post(error);
    return;
  }
  for (const platform::MountEntry& m :
       platform::LocalFilesystems(platform::MountsBelow(mounts, options_.mounts_under))) {
    if (marked_.count({m.major, m.minor})) continue;
    if (group_.MarkFilesystem(m.mount_point, &error) != 0) {
      log_.Post(error);  // e.g. a filesystem that cannot be marked: it stays unwatched
      continue;
    }
    marked_.insert({m.major, m.minor});
    log_.Postf("intercepting opens on %s (%s)", m.mount_point.c_str(), m.fs_type.c_str());
  }
}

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

void FilterDaemon::Impl::OnFanotify() {
  FanotifyEvent batch[kEventBatch];
  ProcessFacts facts[kEventBatch];
  bool later[kEventBatch];
  // A bounded number of batches per turn, so sockets and timers get their turn too.
  for (int round = 0; round < 8; ++round) {
    int n = group_.Read(batch, kEventBatch);
    if (n <= 0) {
      if (n < 0 && errno != EBADF) log_.Postf("reading events failed: %s", strerror(errno));
      return;
    }
    // Our own threads, the service and kernel threads first: they are never examined, and
    // anything else may be waiting on them.
    for (int i = 0; i < n; ++i) {
      later[i] = false;
      const FanotifyEvent& e = batch[i];
      if (e.fd < 0) {
        if (e.overflow) log_.Post("the kernel's event queue overflowed");
        continue;
      }
      Waiter w;
      w.fd = e.fd;
      w.tid = e.tid;
      w.exec = e.exec;
      if (OwnThread(e.tid)) {
        Answer(w, false);
        continue;
      }
      if (LookUpProcess(e.tid, &facts[i]) != 0) {
        Answer(w, false);  // the opener is gone
        continue;
      }
      uint32_t pid = facts[i].identity.pid;
      if (facts[i].kernel_thread || pid == own_pid_ ||
          (pid != 0 && pid == engine_.service_pid())) {
        Answer(w, false);
        continue;
      }
      later[i] = true;
    }
    for (int i = 0; i < n; ++i)
      if (later[i]) HandleAccess(batch[i], facts[i]);
    if (n < static_cast<int>(kEventBatch)) return;
  }
}

int FilterDaemon::Impl::LookUpProcess(uint32_t tid, ProcessFacts* facts) {
  ProcessLookup found;
  if (processes_.Lookup(tid, &found) != 0) return -1;
  if (found.evicted_pid != 0) core_->OnProcessExit(found.evicted_pid);
  // Each new pidfd turns readable when its process or thread exits; a process's cached
  // verdicts then go. An entry whose exit could not be watched is not kept: nothing would
  // tell when its pid is free for another process.
  for (int i = 0; i < found.new_count; ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 =
        Data(kTagPidfd, (static_cast<uint64_t>(found.new_fds[i]) << 32) | found.new_ids[i]);
    if (epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_ADD, found.new_fds[i], &ev) != 0) {
      log_.Postf("cannot watch process %u: %s", found.new_ids[i], strerror(errno));
      if (processes_.Exited(found.new_ids[i], found.new_fds[i]))
        core_->OnProcessExit(found.new_ids[i]);
    }
  }
  *facts = found.facts;
  return 0;
}

void FilterDaemon::Impl::HandleAccess(const FanotifyEvent& event, const ProcessFacts& facts) {
  Waiter w;
  w.fd = event.fd;
  w.tid = event.tid;
  w.pid = facts.identity.pid;
  w.exec = event.exec;
  if (!engine_.scanning()) {
    Answer(w, false);
    return;
  }
  struct stat st{};
  if (!event.exec) {
    auto it = exec_follow_.find(event.tid);
    if (it != exec_follow_.end()) {
      std::pair<dev_t, ino_t> file = it->second;
      exec_follow_.erase(it);
      if (fstat(event.fd, &st) == 0 && st.st_dev == file.first && st.st_ino == file.second) {
        Answer(w, false);  // the open half of an exec that was already judged
        return;
      }
    }
  }
  std::string_view path = FdPath(fd_folder_.Get(), event.fd, path_buffer_);
  ScanRequest& r = *engine_.NextRequest();
  size_t units = Utf8ToUtf16(path, std::span<char16_t>(r.path, kMaxPathUnits));
  if (path.empty() || units > kMaxPathUnits) {
    Answer(w, false);  // no name, or longer than a request can carry: passed unexamined
    return;
  }
  r.path_length = static_cast<uint16_t>(units);
  std::u16string_view path16(r.path, units);
  if (!core_->rules().Current()->MayCover(path16, EventFile)) {
    // No record can ever make this file ask or block: stop its opens reaching us at all
    // (the open half of this very exec included; executions still come).
    if (group_.IgnoreInode(event.fd) == 0) ++ignore_marks_;
    Answer(w, false);
    return;
  }
  r.event_type = EventFile;
  r.process_id = facts.identity.pid;
  r.thread_id = event.tid;
  r.data[0] = 0;
  r.data_length = 0;
  r.data_type = 0;
  if (!event.exec && engine_.AllowedForAnyAccess(facts.identity.start_time)) {
    // Allowed whatever the opener asked for (for example by a verdict it has cached): its
    // open flags need not be read.
    Answer(w, false);
    return;
  }
  uint32_t access = 0;
  if (event.exec) {
    access = AccessExecute;
  } else {
    uint64_t flags = 0;
    // A known thread's syscall file stays open while it lives; another thread's is opened
    // for the one read.
    int syscall_fd = processes_.SyscallFile(event.tid);
    int read = syscall_fd >= 0 ? platform::ReadOpenFlagsFrom(syscall_fd, event.tid, &flags)
                               : platform::ReadOpenFlags(event.tid, &flags);
    if (read == 1) {
      Answer(w, false);  // an open inside execve: the exec event was judged
      return;
    }
    if (read != 0) {
      access = AccessWrite;  // unknown flags count as writing
    } else if (platform::OpenFlagsWrite(flags)) {
      access = AccessWrite;
      // Created by this very open only where that is certain: O_CREAT | O_EXCL succeeds
      // only by creating the file. With O_CREAT alone the file may have existed before
      // (however new and empty it looks), so it counts as existing: judged as such, and
      // never removed when the open is refused.
      if ((flags & O_CREAT) && (flags & O_EXCL)) w.created = true;
    }
  }
  if (w.created) access |= AccessCreated;
  r.access_flags = access;
  uint64_t ticket = next_ticket_++;
  bool block = false;
  if (engine_.Begin(ticket, facts.identity.start_time, MonotonicMs(), &block)) {
    if (block && lsm_ && !event.exec) lsm_->OnImmediateBlock(w.pid, w.fd, access & AccessWrite);
    Answer(w, block);
    return;
  }
  waiters_.emplace(ticket, w);
}

void FilterDaemon::Impl::Answer(const Waiter& w, bool block) {
  if (w.registry) {
    auto it = connections_.find(w.connection);
    if (it != connections_.end())
      SendValues(it->second, EnvelopeKind::kVerdict, {block ? VerdictBlock : VerdictAllow});
    return;
  }
  if (w.lsm_retry) {
    if (!block && lsm_) lsm_->guard().AllowRetry(w.pid, w.dev, w.ino);
    return;
  }
  if (block && w.created) RemoveCreatedFile(w.fd);
  if (!block && w.exec && w.pid != 0) {
    core_->OnProcessExec(w.pid);
    if (lsm_) lsm_->ForgetProcess(w.pid);
  }
  if (!block && w.exec) {
    struct stat st;
    if (fstat(w.fd, &st) == 0) {
      if (exec_follow_.size() > 4096) exec_follow_.clear();
      exec_follow_[w.tid] = {st.st_dev, st.st_ino};
    }
  }
  if (group_.Respond(w.fd, !block) != 0 && errno != EBADF && errno != ENOENT)
    log_.Postf("answering an open failed: %s", strerror(errno));
  close(w.fd);
}

void FilterDaemon::Impl::AskAboutRefusal(const LsmMode::Refusal& refusal) {
  ScanRequest& r = *engine_.NextRequest();
  size_t units = Utf8ToUtf16(refusal.path, std::span<char16_t>(r.path, kMaxPathUnits));
  if (refusal.path.empty() || units > kMaxPathUnits) return;
  ProcessFacts facts;
  if (LookUpProcess(refusal.tid, &facts) != 0) return;  // gone: nobody will retry
  r.path_length = static_cast<uint16_t>(units);
  r.event_type = EventFile;
  r.process_id = refusal.pid;
  r.thread_id = refusal.tid;
  r.access_flags = AccessWrite;
  r.data[0] = 0;
  r.data_length = 0;
  r.data_type = 0;
  Waiter w;
  w.lsm_retry = true;
  w.pid = refusal.pid;
  w.dev = refusal.dev;
  w.ino = refusal.ino;
  uint64_t ticket = next_ticket_++;
  bool block = false;
  if (engine_.Begin(ticket, facts.identity.start_time, MonotonicMs(), &block)) {
    Answer(w, block);
  } else {
    waiters_.emplace(ticket, w);
    Pump();
  }
}

void FilterDaemon::Impl::RemoveCreatedFile(int fd) {
  // The kernel created the file before asking us. Remove it only while it is certainly
  // the same empty file: through its folder's descriptor, same inode, still empty.
  std::string path(FdPath(fd_folder_.Get(), fd, path_buffer_));
  size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) return;
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  struct stat file{}, entry{};
  if (fstat(fd, &file) != 0) return;
  int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  if (fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      entry.st_dev == file.st_dev && entry.st_ino == file.st_ino && entry.st_size == 0 &&
      S_ISREG(entry.st_mode)) {
    if (unlinkat(dir, name.c_str(), 0) != 0)
      log_.Postf("cannot remove the denied new file %s: %s", path.c_str(), strerror(errno));
  }
  close(dir);
}

void FilterDaemon::Impl::Deliver() {
  for (const Decided& d : done_) {
    auto it = waiters_.find(d.ticket);
    if (it == waiters_.end()) continue;
    Waiter w = it->second;
    waiters_.erase(it);
    Answer(w, d.block);
  }
  done_.clear();
  if (engine_.table_generation() != table_generation_) {
    // The table changed: a file that no record could cover may now be covered, and the
    // open half of an exec allowed under the old table must be judged by the new one.
    table_generation_ = engine_.table_generation();
    exec_follow_.clear();
    if (lsm_) lsm_->OnTable(core_->rules().Current());
    if (group_.FlushInodeMarks() != 0)
      log_.Postf("cannot drop the ignore marks: %s", strerror(errno));
  }
}

void FilterDaemon::Impl::Pump() {
  if (service_connection_ == 0) return;
  auto it = connections_.find(service_connection_);
  if (it == connections_.end()) return;
  Connection& c = it->second;
  ScanRequestMessage message;
  while (c.credits > 0 && engine_.TakeNextToSend(&message)) {
    --c.credits;
    size_t len = EncodeMessage(message, tx_);
    if (platform::SendMessage(c.fd.Get(), tx_, len, 0) != 0) {
      // The connection is broken (a service that hands over shuts it down): its end
      // decides the request, never the failed send.
      log_.Postf("sending a request to the service failed: %s", strerror(errno));
      engine_.OnSendFailed(message.header.message_id, &done_);
      CloseConnection(service_connection_);
      return;
    }
  }
  Deliver();
}

void FilterDaemon::Impl::OnListen() {
  for (;;) {
    int fd = platform::AcceptSeqPacket(listen_fd_.Get());
    if (fd < 0) return;
    Connection c;
    c.fd.Reset(fd);
    if (platform::GetPeerCredentials(fd, &c.peer) != 0 || c.peer.uid != 0) {
      log_.Postf("refused a port connection from uid %d (pid %d): only root may connect",
                 static_cast<int>(c.peer.uid), static_cast<int>(c.peer.pid));
      continue;
    }
    if (static_cast<int>(connections_.size()) >= kMaxConnections) {
      log_.Postf("refused a port connection from pid %d: too many connections",
                 static_cast<int>(c.peer.pid));
      continue;
    }
    platform::SetSendBufferSize(fd, static_cast<int>(kMaxCredits * (kMaxEnvelopeSize + 64)));
    uint32_t id = next_connection_++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = Data(kTagConnection, id);
    if (epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) continue;
    connections_.emplace(id, std::move(c));
  }
}

void FilterDaemon::Impl::CloseConnection(uint32_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_DEL, it->second.fd.Get(), nullptr);
  if (id == service_connection_) {
    service_connection_ = 0;
    log_.Postf("the service (pid %d) disconnected", static_cast<int>(it->second.peer.pid));
    engine_.OnServiceDisconnected(&done_, MonotonicMs());
    if (engine_.core().awaiting_service())
      log_.Post("the service handed over: what waits for it waits for the next connection");
  }
  connections_.erase(it);
  Deliver();
}

void FilterDaemon::Impl::OnConnection(uint32_t id, uint32_t events) {
  // Everything waiting is taken in few system calls: a batch at a time, a bounded number of
  // batches per turn so that the other sources get theirs.
  for (int round = 0; round < 8; ++round) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    long lengths[kReceiveBatch];
    int n = platform::ReceiveWaitingMessages(it->second.fd.Get(), rx_, kReceiveSlot, lengths,
                                             kReceiveBatch);
    if (n < 0 && errno == EAGAIN) {
      if (events & (EPOLLHUP | EPOLLERR)) CloseConnection(id);
      return;
    }
    if (n <= 0) {
      log_.Postf("port connection of pid %d: %s", static_cast<int>(it->second.peer.pid),
                 strerror(errno));
      CloseConnection(id);
      return;
    }
    for (int i = 0; i < n; ++i) {
      it = connections_.find(id);
      if (it == connections_.end()) return;  // closed by an earlier message of the batch
      if (lengths[i] == 0) {
        CloseConnection(id);
        return;
      }
      Envelope e;
      if (lengths[i] < 0 ||
          DecodeEnvelope(std::span<const uint8_t>(rx_ + static_cast<size_t>(i) * kReceiveSlot,
                                                  static_cast<size_t>(lengths[i])),
                         &e) != 0) {
        log_.Postf("malformed port message (%ld bytes) from pid %d: connection closed",
                   lengths[i], static_cast<int>(it->second.peer.pid));
        CloseConnection(id);
        return;
      }
      OnEnvelope(id, it->second, e);
    }
    if (n < kReceiveBatch) return;
  }
}

void FilterDaemon::Impl::SendValues(Connection& c, EnvelopeKind kind,
                                    std::initializer_list<uint32_t> values) {
  uint8_t out[32];
  size_t len = EncodeValues(kind, std::span<const uint32_t>(values.begin(), values.size()), out);
  if (platform::SendMessage(c.fd.Get(), out, len, 0) != 0)
    log_.Postf("cannot answer pid %d on the port: %s", static_cast<int>(c.peer.pid),
               strerror(errno));
}

void FilterDaemon::Impl::OnEnvelope(uint32_t id, Connection& c, const Envelope& e) {
  if (!c.greeted) {
    if (e.kind != EnvelopeKind::kHello || e.value2 != kEnvelopeVersion ||
        e.value < static_cast<uint32_t>(PortRole::kService) ||
        e.value > static_cast<uint32_t>(PortRole::kRegistry)) {
      SendValues(c, EnvelopeKind::kHelloResult, {kStatusInvalidParameter});
      CloseConnection(id);
      return;
    }
    PortRole role = static_cast<PortRole>(e.value);
    if (role == PortRole::kService && service_connection_ != 0 && service_connection_ != id) {
      // A service that reconnects may overtake the news of its old connection's end:
      // take what is left on the old one (replies) and close it first.
      auto old = connections_.find(service_connection_);
      pollfd p{old->second.fd.Get(), POLLIN | POLLRDHUP, 0};
      if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)))
        OnConnection(service_connection_, EPOLLIN | EPOLLHUP);
    }
    if (connections_.find(id) == connections_.end()) return;
    if (role == PortRole::kService && service_connection_ != 0) {
      // One client at a time, as the port allows one connection.
      log_.Postf("refused a second service connection from pid %d",
                 static_cast<int>(c.peer.pid));
      SendValues(c, EnvelopeKind::kHelloResult, {kStatusAccessDenied});
      CloseConnection(id);
      return;
    }
    c.greeted = true;
    c.role = role;
    if (role == PortRole::kService) {
      service_connection_ = id;
      const bool successor = engine_.core().awaiting_service();
      engine_.OnServiceConnected(static_cast<uint32_t>(c.peer.pid), MonotonicMs());
      log_.Postf(successor ? "the service connected (pid %d) after a hand-over; the table in "
                             "force stays until its upload replaces it"
                           : "the service connected (pid %d); scanning is off until it enables it",
                 static_cast<int>(c.peer.pid));
    }
    SendValues(c, EnvelopeKind::kHelloResult, {kStatusSuccess});
    return;
  }
  switch (c.role) {
    case PortRole::kService:
      if (e.kind == EnvelopeKind::kReply || e.kind == EnvelopeKind::kReplyAndRead) {
        engine_.OnReply(e.reply, e.reply_bytes, MonotonicMs(), &done_);
        Deliver();
      }
      if (e.kind == EnvelopeKind::kPostRead || e.kind == EnvelopeKind::kReplyAndRead) {
        if (e.value < kScanRequestMessageSize) {
          log_.Postf("a posted read of %u bytes cannot hold a request: ignored", e.value);
        } else if (c.credits < kMaxCredits) {
          ++c.credits;
        }
      }
      if (e.kind == EnvelopeKind::kReply || e.kind == EnvelopeKind::kPostRead ||
          e.kind == EnvelopeKind::kReplyAndRead) {
        Pump();
        return;
      }
      break;
    case PortRole::kControl:
      if (e.kind == EnvelopeKind::kCommand) {
        uint32_t result = kStatusAccessDenied;
        uint32_t code = 0;
        std::memcpy(&code, e.payload.data() + 4, sizeof(code));
        // Commands come from the connected service's own process; anyone may ask the version.
        if (code == CmdGetVersion || (engine_.service_pid() != 0 &&
                                      engine_.service_pid() == static_cast<uint32_t>(c.peer.pid))) {
          result = core_->ExecuteCommand(e.payload);
          engine_.OnCommand(code, MonotonicMs());
        }
        if (e.value == kCommandResultSize)
          SendValues(c, EnvelopeKind::kCommandResult, {kCommandResultSize, result});
        else
          SendValues(c, EnvelopeKind::kCommandResult, {0, 0});
        Deliver();
        return;
      }
      if (e.kind == EnvelopeKind::kUnload) {
        char who[64];
        std::snprintf(who, sizeof(who), "pid %d", static_cast<int>(c.peer.pid));
        RequestUnload((e.value & kUnloadForce) != 0, who, &c);
        return;
      }
      break;
    case PortRole::kRegistry:
      if (e.kind == EnvelopeKind::kJudge) {
        ScanRequest& r = *engine_.NextRequest();
        Waiter w;
        w.registry = true;
        w.connection = id;
        if (DecodeScanRequest(e.payload, r) != PortError::kOk || r.event_type != EventRegistry) {
          log_.Postf("a malformed registry request from pid %d was allowed",
                     static_cast<int>(c.peer.pid));
          Answer(w, false);
          return;
        }
        uint32_t pid = r.process_id;
        if (pid == own_pid_ || pid == engine_.service_pid()) {
          Answer(w, false);
          return;
        }
        r.access_flags = AccessWrite;
        // The writer joins the process table like an opener, so that the verdicts cached
        // for it leave the cache when it exits. A writer already gone is still judged: the
        // owner would write for it.
        ProcessFacts facts;
        uint64_t start_time = 0;
        if (LookUpProcess(pid, &facts) == 0) start_time = facts.identity.start_time;
        uint64_t ticket = next_ticket_++;
        bool block = false;
        if (engine_.Begin(ticket, start_time, MonotonicMs(), &block)) {
          Answer(w, block);
        } else {
          waiters_.emplace(ticket, w);
          Pump();
        }
        return;
      }
      break;
  }
  log_.Postf("unexpected port message kind %u from pid %d: connection closed",
             static_cast<unsigned>(e.kind), static_cast<int>(c.peer.pid));
  CloseConnection(id);
}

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

void FilterDaemon::Impl::LogStatistics() {
  log_.Postf("statistics: %zu cached verdicts, %zu processes watched, %zu opens and writes "
             "waiting, %llu ignore marks set, %llu log lines dropped",
             core_->cache().size(), processes_.size(), waiters_.size(),
             static_cast<unsigned long long>(ignore_marks_),
             static_cast<unsigned long long>(log_.dropped()));
}

void FilterDaemon::Impl::OnWake() {
  uint64_t count;
  (void)!read(wake_fd_.Get(), &count, sizeof(count));
  int state = shutdown_state_.load();
  if (state == 2 || state == 3) {
    shutdown_state_ = 0;
    RequestUnload(state == 3, state == 3 ? "system shutdown" : "a stop signal", nullptr);
  }
}

void FilterDaemon::Impl::TearDown() {
  // Nobody is left waiting: every held open and registry write is allowed.
  for (auto& [ticket, w] : waiters_) Answer(w, false);
  waiters_.clear();
  stop_threads_ = true;
  lsm_.reset();
  if (watchdog_thread_.joinable()) watchdog_thread_.join();
  mount_watch_.Stop();
  if (shutdown_thread_.joinable()) shutdown_thread_.join();
  group_.Close();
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
