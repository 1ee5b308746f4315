#include "service/scanner/scanner.h"

#include <unistd.h>

#include "service/scanner/scanner_exception.h"

namespace tolvan {

namespace {

// A filter that did not take the hand-over is most likely ending. A killed process loses
// its connections a moment before the rest of its descriptors, so its lock may still look
// held and its port still take connections that it resets as it goes: only once the
// process has ended is it certain whether a filter runs. Says how the wait for it ended.
std::string FilterWaitText(const platform::PeerProcess& filter, bool ended) {
  return "TolvanFilter (pid " + std::to_string(filter.pid()) +
         (ended ? ") has ended; starting it again"
                : ") does not answer and has not ended; connecting to it again");
}

}  // namespace

CScanner::CScanner(FilterLinkOptions options, DriverRulePathForm* paths)
    : options_(std::move(options)), paths_(paths) {
  restart_thread_ = std::thread([this] { RestartLoop(); });
}

CScanner::~CScanner() {
  {
    std::lock_guard<std::mutex> lock(restart_mutex_);
    ending_ = true;
  }
  restart_signal_.notify_all();
  restart_thread_.join();
  Close();
}

bool CScanner::IsOpen() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return open_;
}

void CScanner::Open(ScannerStartSetting setting, ScannerRequestProcessorFactory* factory,
                    CLogWriter* log, ReadyHandler ready) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // This start takes over from a recovery in progress only once it runs: until then the
  // recovery's setting and handlers stay the ones to go back to.
  const bool was_recovering = recovering_;
  const bool restart = open_;
  ScannerStartSetting previous = setting_;
  ScannerRequestProcessorFactory* const previous_factory = factory_;
  platform::PeerProcess filter;
  if (restart) filter = driver_->TakeFilterProcess();
  // A running scanner hands over: the filter stays and keeps protecting.
  const bool handed_over = SuspendLocked();
  if (!handed_over && filter.valid()) {
    // Waited for with the lock held, as this start's connection would be: nothing else may
    // start or stop the scanner in between.
    const bool ended = filter.WaitEnded(options_.start_timeout_ms);
    if (log_ != nullptr) log_->ErrorLog(FilterWaitText(filter, ended), __FILE__, __LINE__);
  }
  setting_ = std::move(setting);
  factory_ = factory;
  log_ = log;
  try {
    OpenLocked(ready, true);
    StopRecoveringLocked();
    return;
  } catch (const CScannerException& failure) {
    // Once the caller has put the new setting in place (only the threads failed to start)
    // its setting and handlers are the ones in force. Before that the filter still decides
    // by the previous table (a refused upload is thrown away before it is swapped in), and
    // the caller's handlers go away when it returns: the previous ones are kept.
    if (!new_setting_ready_) {
      setting_ = std::move(previous);
      factory_ = previous_factory;
    }
    // Closed now (a failed Open leaves it closed), with a filter that went away or a
    // recovery that was under way: the recovery tries on by itself, this failure counting
    // as one of its attempts.
    const bool recover = was_recovering || !handed_over;
    const auto recover_if_closed = [&](const CScannerException& what) {
      if (!recover) return;
      recovering_ = true;
      ScheduleRetryLocked(what.what());
    };
    if (!restart || new_setting_ready_) {
      recover_if_closed(failure);
      throw;
    }
    // The previous setting and handlers go on with the previous table. Its upload is staged
    // and swapped like any other, so the table never changes meanwhile.
    try {
      OpenLocked(ready, false);
    } catch (const CScannerException& again) {
      if (log_ != nullptr) {
        log_->ErrorLog(std::string("the previous setting could not be uploaded again either: ") +
                           again.what(),
                       again.module(), again.line());
      }
      recover_if_closed(again);
      throw failure;
    }
    throw CScannerException(failure.what() + std::string(kTextPreviousSettingKept),
                            failure.module(), failure.line());
  }
}

void CScanner::OpenLocked(const ReadyHandler& ready, bool new_setting) {
  // After a hand-over the filter still runs: the new link finds it loaded.
  suspended_ = false;
  new_setting_ready_ = false;
  driver_ = std::make_unique<CScannerDriverManager>(options_);
  try {
    driver_->Start(kScannerThreadCount, kScannerOutstandingReads);
    CScannerDriverRuleConfig config(driver_.get());
    CScannerDriverRuleBuilder builder(paths_);
    DriverRuleUpdate update;
    update.global_unload_protect = setting_.global_unload_protect;
    update.own_pid = static_cast<uint32_t>(getpid());
    update.rules = setting_.rules;
    std::vector<std::string> rule_errors;
    UpdateDriverRules(config, builder, update, &rule_errors);
    unload_protect_ = setting_.global_unload_protect;
    if (log_ != nullptr) {
      for (const std::string& error : rule_errors) log_->ErrorLog(error, __FILE__, __LINE__);
    }
    if (factory_ == nullptr) {
      throw CScannerException(kTextThreadStartFailed, kModuleThreadManager, __LINE__);
    }
    if (ready) ready(new_setting);
    new_setting_ready_ = new_setting;
    {
      // Every thread of the link before has been joined: what reports a loss from here on
      // reports this link's.
      std::lock_guard<std::mutex> restart_lock(restart_mutex_);
      ++link_;
    }
    threads_.Start(kScannerThreadCount, *driver_, *factory_, log_, this);
  } catch (const CScannerException&) {
    // The filter is left as it is: the table in force before this start keeps deciding
    // (on its own, with the no-service verdicts) and nothing is unloaded; the next Open
    // connects to it again and Close unloads it.
    threads_.StopAll();
    // What the link failed on (a filter that would not start, a port held by another
    // user, ...), beside the failure's own text that the caller reports.
    if (log_ != nullptr && !driver_->error().empty()) {
      log_->ErrorLog(driver_->error(), __FILE__, __LINE__);
    }
    if (driver_->connected()) {
      // The next connection (a restart going back to its previous setting, or the next
      // start) succeeds this one: the filter keeps scanning on with its table meanwhile, and
      // the questions already waiting go to that connection rather than to their time-out.
      CScannerDriverRuleConfig config(driver_.get());
      config.HandOver();
    }
    driver_->ShutdownPort();
    driver_->CloseHandles();
    suspended_ = driver_->loaded();
    throw;
  }
  open_ = true;
}

void CScanner::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CloseLocked();
}

void CScanner::Suspend() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SuspendLocked();
}

bool CScanner::SuspendLocked() {
  if (!open_) return true;
  CScannerDriverRuleConfig config(driver_.get());
  const bool handed_over = config.HandOver() == 0;
  if (!handed_over && log_ != nullptr) {
    // Without the hand-over the filter decides what waits by its table alone; it stays
    // loaded and keeps protecting either way.
    log_->ErrorLog(config.error(), __FILE__, __LINE__);
  }
  open_ = false;
  suspended_ = true;
  // The port goes down before anything lets go of a request: a reply sent from here on
  // fails, and the filter sends the request to the next connection instead.
  threads_.BeginStop();
  driver_->ShutdownPort();
  if (observer_ != nullptr) observer_->OnScannerClosing();
  threads_.StopAll();
  driver_->CloseHandles();
  return handed_over;
}

void CScanner::CloseLocked() {
  StopRecoveringLocked();
  bool threads_run = open_;
  if (!open_ && suspended_) {
    // Handed over (or left by a failed start), and no Open followed: connect once more so
    // that the filter takes this service's commands, then close as usual.
    suspended_ = false;
    if (driver_->ConnectPort(kScannerThreadCount, 0) != 0) {
      if (log_ != nullptr) log_->ErrorLog(driver_->error(), __FILE__, __LINE__);
      driver_->Unload();
      return;
    }
    open_ = true;
  }
  if (!open_) return;
  open_ = false;
  if (threads_run && observer_ != nullptr) observer_->OnScannerClosing();
  CScannerDriverRuleConfig config(driver_.get());
  if (config.SetUnloadProtect(false) != 0 && log_ != nullptr) {
    log_->ErrorLog(config.error(), __FILE__, __LINE__);
  }
  // Shut the port down (every wait returns), join the threads, only then close.
  threads_.StopAll();
  driver_->CloseHandles();
  if (driver_->Unload() != 0 && log_ != nullptr) {
    log_->ErrorLog(driver_->error(), __FILE__, __LINE__);
  }
}

void CScanner::OnLinkLost(const std::string& reason) {
  // Called on a scanner thread, which the restart joins: only hand the news over.
  {
    std::lock_guard<std::mutex> lock(restart_mutex_);
    restart_reason_ = reason;
    restart_link_ = link_;
    restart_requested_ = true;
  }
  restart_signal_.notify_all();
}

void CScanner::RestartLoop() {
  std::unique_lock<std::mutex> lock(restart_mutex_);
  auto due = [this] { return retry_at_ && std::chrono::steady_clock::now() >= *retry_at_; };
  for (;;) {
    auto woken = [&] { return ending_ || restart_requested_ || due(); };
    if (retry_at_) {
      const auto at = *retry_at_;
      restart_signal_.wait_until(lock, at, woken);
    } else {
      restart_signal_.wait(lock, woken);
    }
    if (ending_) return;
    if (restart_requested_) {
      restart_requested_ = false;
      const std::string reason = restart_reason_;
      const uint64_t link = restart_link_;
      lock.unlock();
      Restart(reason, link);
      lock.lock();
    } else if (due()) {
      retry_at_.reset();
      lock.unlock();
      Recover();
      lock.lock();
    }
  }
}

void CScanner::SetObserver(ScannerObserver* observer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  observer_ = observer;
}

void CScanner::Restart(std::string reason, uint64_t link) {
  platform::PeerProcess filter;
  bool handed_over = true;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Closed, or reported by a link that a start has replaced since: nothing to restart.
    if (!open_ || link != link_) return;
    if (log_ != nullptr) {
      log_->ErrorLog("the scanner lost its link to the filter (" + reason + "); restarting it",
                     __FILE__, __LINE__);
    }
    filter = driver_->TakeFilterProcess();
    handed_over = SuspendLocked();  // a filter that still runs keeps protecting with its table
    recovering_ = true;
    backoff_.Reset();
  }
  if (!handed_over && filter.valid()) {
    // Waited for without the scanner's lock, so that commands are answered meanwhile (an
    // Open that comes in between leaves the recovery on when it fails).
    const bool ended = filter.WaitEnded(options_.start_timeout_ms);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (log_ != nullptr && recovering_) {
      log_->ErrorLog(FilterWaitText(filter, ended), __FILE__, __LINE__);
    }
  }
  Recover();
}

void CScanner::Recover() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  RecoverLocked();
}

void CScanner::RecoverLocked() {
  if (!recovering_) return;  // an Open or a Close took over
  std::string failure;
  try {
    OpenLocked({}, false);
  } catch (const CScannerException& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    const int failures = backoff_.failures();
    recovering_ = false;
    backoff_.Reset();
    if (log_ != nullptr) {
      log_->ErrorLog("protection runs again: the scanner is connected to TolvanFilter (pid " +
                         std::to_string(driver_->filter_pid()) +
                         ") with the setting in force" +
                         (failures > 0 ? " after " + std::to_string(failures) +
                                             " failed attempts"
                                       : std::string()),
                     __FILE__, __LINE__);
    }
    if (observer_ != nullptr) observer_->OnScannerRestarted(true);
    return;
  }
  ScheduleRetryLocked(failure);
}

void CScanner::ScheduleRetryLocked(const std::string& failure) {
  const bool first = backoff_.failures() == 0;
  const std::chrono::milliseconds delay = backoff_.NextDelay();
  if (log_ != nullptr) {
    log_->ErrorLog("the service runs unprotected: the scanner could not be restarted: " + failure +
                       "; trying again in " + std::to_string(delay.count() / 1000) + " s",
                   __FILE__, __LINE__);
  }
  {
    std::lock_guard<std::mutex> lock(restart_mutex_);
    retry_at_ = std::chrono::steady_clock::now() + delay;
  }
  restart_signal_.notify_all();
  // The user interfaces hear that protection stopped once per outage, not at every attempt.
  if (first && observer_ != nullptr) observer_->OnScannerRestarted(false);
}

void CScanner::StopRecoveringLocked() {
  recovering_ = false;
  backoff_.Reset();
  std::lock_guard<std::mutex> lock(restart_mutex_);
  retry_at_.reset();
}

}  // namespace tolvan
