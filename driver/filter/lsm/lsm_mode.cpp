/*
 * Runs the BPF LSM mode. Start loads the guard and starts a covering thread that sleeps until
 * OnTable hands it a table. The thread then walks the table's covers into the guard, drops stale
 * covers and publishes a map from kernel key to path. OnDenials logs refusals from the ring buffer
 * and turns refusals of covered files' changes into questions using that map.
 */
#include "driver/filter/lsm/lsm_mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "driver/filter/lsm/cover_walk.h"
#include "driver/filter/lsm/guard_abi.h"

namespace tolvan {
namespace {

constexpr size_t kCoverLimit = size_t{1} << 20;  // the guard's map holds this many

// "comm (exe)" of a refused process: its command name as the kernel recorded it, and its
// program file while the process still runs.
std::string ProgramOf(uint32_t pid, const std::string& comm) {
  char exe[4096];
  // readlink adds no terminator, so the string is built from n. Once the process has exited the
  // link is gone and only the command name remains ("?" when empty).
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  std::string program = comm.empty() ? "?" : comm;
  if (n > 0) program += " (" + std::string(exe, size_t(n)) + ")";
  return program;
}

}  // namespace

std::unique_ptr<LsmMode> LsmMode::Start(Log log, std::function<void()> thread_started,
                                        std::string* why) {
  std::unique_ptr<LsmGuard> guard = LsmGuard::Start(why);
  if (!guard) return nullptr;
  std::unique_ptr<LsmMode> mode(new LsmMode(std::move(guard), std::move(log)));
  mode->thread_ = std::thread([m = mode.get(), thread_started] { m->CoverThread(thread_started); });
  return mode;
}

LsmMode::LsmMode(std::unique_ptr<LsmGuard> guard, Log log)
    : guard_(std::move(guard)), log_(std::move(log)) {}

LsmMode::~LsmMode() {
  {
    std::lock_guard lock(mutex_);
    // quit_ is set under mutex_ so the wait predicate sees it. newer_ is set so a walk in progress
    // stops and the thread can reach the wait and return before the join.
    quit_ = true;
  }
  newer_ = true;
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LsmMode::OnTable(std::shared_ptr<const RuleSnapshot> table) {
  guard_->ForgetAnswers();  // cached blocks and retries were decided under the old table
  {
    std::lock_guard lock(mutex_);
    next_ = std::move(table);
  }
  newer_ = true;
  wake_.notify_all();
}

void LsmMode::OnImmediateBlock(uint32_t pid, int event_fd, bool writing) {
  struct stat st;
  if (fstat(event_fd, &st) != 0) return;
  guard_->CacheBlock(pid, st.st_dev, st.st_ino, writing);
}

void LsmMode::ForgetProcess(uint32_t pid) { guard_->ForgetProcess(pid); }

void LsmMode::OnDenials(const std::function<void(const Refusal&)>& ask) {
  guard_->DrainDenials([&](const LsmGuard::Denial& d) {
    char file[64];
    // kernel_dev is split back into major (bits above 20) and minor (low 20 bits): (8 << 20) | 1
    // prints "8:1".
    std::snprintf(file, sizeof file, "%llu:%llu inode %llu",
                  static_cast<unsigned long long>(d.kernel_dev >> 20),
                  static_cast<unsigned long long>(d.kernel_dev & 0xFFFFF),
                  static_cast<unsigned long long>(d.ino));
    std::string line = "refused in the kernel: " + std::string(LsmGuard::OperationName(d.operation)) +
                       " of " + file + " by pid " + std::to_string(d.pid) + " " +
                       ProgramOf(d.pid, d.comm);
    if (d.dropped) line += " (" + std::to_string(d.dropped) + " earlier refusals not reported)";
    log_(line);
    // Opens and creations are only logged. A change is asked about only when the walk recorded a
    // path for that file.
    if (d.operation == TOLVAN_OP_OPEN || d.operation == TOLVAN_OP_CREATE) return;
    Refusal refusal{d.pid, d.tid, 0, static_cast<ino_t>(d.ino), {}};
    {
      std::lock_guard lock(paths_mutex_);
      auto it = paths_.find({d.kernel_dev, d.ino});
      if (it == paths_.end()) return;
      refusal.dev = it->second.first;
      refusal.path = it->second.second;
    }
    ask(refusal);
  });
}

void LsmMode::CoverThread(std::function<void()> thread_started) {
  thread_started();
  for (;;) {
    std::shared_ptr<const RuleSnapshot> table;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || next_ != nullptr; });
      if (quit_) return;
      // Only the latest table is walked, because later handovers overwrite next_. newer_ is
      // cleared under the lock, so a table arriving after this point stops the walk.
      table = std::move(next_);
      next_ = nullptr;
      newer_ = false;
    }
    std::set<std::pair<dev_t, ino_t>> kept;
    decltype(paths_) paths;
    CoverSink sink = [&](dev_t dev, ino_t ino, uint32_t cover, const std::string& path) {
      guard_->Cover(dev, ino, cover);
      kept.emplace(dev, ino);
      if (cover & LsmGuard::kFile) paths[{LsmGuard::KernelDev(dev), ino}] = {dev, path};
    };
    CoverWalkResult r = WalkCover(*table, sink, newer_, kCoverLimit, log_);
    // Covers added by the stopped walk stay until the next walk's UncoverAllExcept.
    if (r.stopped) continue;  // a newer table is waiting; its walk drops what this one added
    // Uncovering only after the walk keeps files that are covered under both tables covered
    // throughout.
    guard_->UncoverAllExcept(kept);
    {
      std::lock_guard lock(paths_mutex_);
      paths_ = std::move(paths);
    }
    log_("covered in the kernel: " + std::to_string(r.files) + " files, " +
         std::to_string(r.folders) + " folders (" + std::to_string(r.entries) +
         " entries looked at)" + (r.truncated ? "; the limit was reached, the rest is not covered" : ""));
  }
}

}  // namespace tolvan
