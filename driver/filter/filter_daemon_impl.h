// The inside of TolvanFilter's daemon, shared by the files that each hold one of its
// responsibilities: the start-up, loop and teardown (filter_daemon.cpp), the port
// (daemon_port.cpp), the judging of opens (daemon_access.cpp), unloading and its
// protection (daemon_unload.cpp), the watchdog (daemon_watchdog.cpp) and the marking of
// filesystems (daemon_mounts.cpp). Private to driver/filter.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/filter/coverage_watch.h"
#include "driver/filter/exec_follow.h"
#include "driver/filter/filter_daemon.h"
#include "driver/filter/filter_engine.h"
#include "driver/filter/log_queue.h"
#include "driver/filter/lsm/lsm_mode.h"
#include "driver/filter/port_envelope.h"
#include "driver/filter/process_table.h"
#include "platform/fanotify_group.h"
#include "platform/local_socket.h"
#include "platform/mount_watch.h"

namespace tolvan {
namespace daemon_detail {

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
inline uint64_t Data(Tag tag, uint64_t low) { return (static_cast<uint64_t>(tag) << 56) | low; }

inline int64_t MonotonicMs() {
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
  uint64_t dropped_notices = 0;  // notice role: dropped since the last one that went out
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
inline std::string_view FdPath(int fd_folder, int fd, std::span<char> buffer) {
  char name[16];
  std::snprintf(name, sizeof(name), "%d", fd);
  ssize_t n = readlinkat(fd_folder, name, buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  return std::string_view(buffer.data(), static_cast<size_t>(n));
}

// Blocks the signals the loop takes through its signalfd; threads started afterwards
// inherit the mask.
inline sigset_t LoopSignals() {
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


}  // namespace daemon_detail

class FilterDaemon::Impl {
  using Connection = daemon_detail::Connection;
  using Waiter = daemon_detail::Waiter;
  using FanotifyEvent = platform::FanotifyEvent;
  using UniqueFd = platform::UniqueFd;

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
  // Sends the coverage watcher's notices to every connection of the notice role.
  void SendNotices();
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
  // The inodes the table covers under any name (started after the group is open).
  MarkScope mark_scope_{&group_};
  CoverageWatch coverage_{&log_, &group_, &mark_scope_};
  bool coverage_running_ = false;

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
  ExecFollow exec_follow_;
  uint64_t table_generation_ = 0;
  uint64_t ignore_marks_ = 0;        // set since the start
  uint64_t ignore_marks_held_ = 0;   // set since they were last dropped (kMaxIgnoreMarks)

  // Threads and their ids (the loop answers our own threads' opens first, unexamined).
  std::atomic<int> own_tids_[7] = {};
  std::thread watchdog_thread_, shutdown_thread_;
  platform::MountWatch mount_watch_;
  std::atomic<bool> stop_threads_{false};
  std::atomic<int64_t> heartbeat_{0};
  std::atomic<bool> watchdog_fired_{false};
  std::atomic<int> shutdown_state_{0};  // 0 idle, 1 checking, 2 not shutting down, 3 shutting down
  std::mutex mark_mutex_;  // start-up and the mount watch thread both mark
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
  ScanRequest notice_;  // SendNotices' buffer
};

}  // namespace tolvan
