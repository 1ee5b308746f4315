// The judging of opens: permission events read from the group, the opener's process and
// flags, the answer (with the removal of a refused new file), and the ignore marks.
#include "driver/filter/filter_daemon_impl.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/stat.h>

#include <cstring>

#include "common/utf16.h"
#include "platform/syscall_flags.h"

namespace tolvan {

using namespace daemon_detail;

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
    dev_t dev = 0;
    ino_t ino = 0;
    if (exec_follow_.Take(event.tid, &dev, &ino)) {
      if (fstat(event.fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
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
  const auto table = core_->rules().Current();
  if (!table->MayCover(path16, EventFile)) {
    // A protected file under a name no record covers (renamed or linked away) is judged
    // by its protected name.
    struct stat file{};
    const bool known = fstat(event.fd, &file) == 0;
    size_t covered = known ? coverage_.ProtectedName(event.fd, file, {r.path, kMaxPathUnits}) : 0;
    if (covered > 0 && table->MayCover(std::u16string_view(r.path, covered), EventFile)) {
      r.path_length = static_cast<uint16_t>(covered);
    } else {
      // No record can ever make this file ask or block: stop its opens reaching us at all
      // (the open half of this very exec included; executions still come). Not while the
      // inodes of a new table are still being found, and never for a file with a second
      // name, which may be a protected one. At most kMaxIgnoreMarks until they are
      // dropped: past that, opens are judged.
      if (known && coverage_.ready() && (S_ISDIR(file.st_mode) || file.st_nlink <= 1) &&
          ignore_marks_held_ < kMaxIgnoreMarks && group_.IgnoreInode(event.fd) == 0) {
        ++ignore_marks_;
        if (++ignore_marks_held_ == kMaxIgnoreMarks)
          log_.Postf("%llu ignore marks set: no more until the table changes (opens of "
                     "unprotected files are judged each time)",
                     static_cast<unsigned long long>(kMaxIgnoreMarks));
      }
      Answer(w, false);
      return;
    }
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
    if (fstat(w.fd, &st) == 0) exec_follow_.Remember(w.tid, st.st_dev, st.st_ino);
  }
  if (group_.Respond(w.fd, !block) != 0 && errno != EBADF && errno != ENOENT)
    log_.Postf("answering an open failed: %s", strerror(errno));
  close(w.fd);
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
    exec_follow_.Clear();
    if (lsm_) lsm_->OnTable(core_->rules().Current());
    // The watcher widens the filesystem marks and drops the ignore marks itself.
    if (coverage_running_)
      coverage_.OnTable(core_->rules().Current());
    else if (group_.FlushInodeMarks() != 0)
      log_.Postf("cannot drop the ignore marks: %s", strerror(errno));
    // The ignore marks were dropped with the change (a failed drop is logged): a new count
    // starts.
    ignore_marks_held_ = 0;
  }
}

}  // namespace tolvan
