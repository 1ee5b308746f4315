#include "service/scanner/scanner.h"

#include <unistd.h>

#include "service/scanner/scanner_exception.h"

namespace tolvan {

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
                    CLogWriter* log) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SuspendLocked();  // a running scanner hands over: the filter stays and keeps protecting
  setting_ = std::move(setting);
  factory_ = factory;
  log_ = log;
  OpenLocked();
}

void CScanner::OpenLocked() {
  // After a hand-over the filter still runs: the new link finds it loaded.
  suspended_ = false;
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
    threads_.Start(kScannerThreadCount, *driver_, *factory_, log_, this);
  } catch (const CScannerException&) {
    // Leave nothing half-started: the threads go, unload protection goes off and the
    // filter is unloaded, so a failed start never leaves a table that nobody answers for.
    threads_.StopAll();
    if (driver_->connected()) {
      CScannerDriverRuleConfig config(driver_.get());
      config.SetUnloadProtect(false);
    }
    driver_->CloseHandles();
    if (driver_->Unload() != 0 && log_ != nullptr) {
      log_->ErrorLog(driver_->error(), __FILE__, __LINE__);
    }
    unload_protect_ = false;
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

void CScanner::SuspendLocked() {
  if (!open_) return;
  CScannerDriverRuleConfig config(driver_.get());
  if (config.HandOver() != 0) {
    if (log_ != nullptr) log_->ErrorLog(config.error(), __FILE__, __LINE__);
    CloseLocked();
    return;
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
}

void CScanner::CloseLocked() {
  if (!open_ && suspended_) {
    // Handed over, and no Open followed: connect once more so that the filter takes this
    // service's commands, then close as usual.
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
  if (observer_ != nullptr) observer_->OnScannerClosing();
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
    restart_requested_ = true;
  }
  restart_signal_.notify_all();
}

void CScanner::RestartLoop() {
  std::unique_lock<std::mutex> lock(restart_mutex_);
  for (;;) {
    restart_signal_.wait(lock, [this] { return ending_ || restart_requested_; });
    if (ending_) return;
    restart_requested_ = false;
    const std::string reason = restart_reason_;
    lock.unlock();
    Restart(reason);
    lock.lock();
  }
}

void CScanner::SetObserver(ScannerObserver* observer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  observer_ = observer;
}

void CScanner::Restart(std::string reason) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!open_) return;
  if (log_ != nullptr) {
    log_->ErrorLog("the scanner lost its link to the filter (" + reason + "); restarting it",
                   __FILE__, __LINE__);
  }
  CloseLocked();
  bool running = true;
  try {
    OpenLocked();
  } catch (const CScannerException& e) {
    running = false;
    if (log_ != nullptr) {
      log_->ErrorLog(std::string("the service runs unprotected: the scanner could not be restarted: ") +
                         e.what(),
                     __FILE__, __LINE__);
    }
  }
  if (observer_ != nullptr) observer_->OnScannerRestarted(running);
}

}  // namespace tolvan
