// The BPF LSM guard's side of the daemon: a change the guard refused in the kernel where
// the rule asks becomes a question about a write of the file by that process; an allow
// lets the same process retry the change.
#include "driver/filter/filter_daemon_impl.h"

#include "common/utf16.h"

namespace tolvan {

using namespace daemon_detail;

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

}  // namespace tolvan
