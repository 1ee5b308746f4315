// ScannerLifecycle: the one way the scanner is started and stopped. The Restart and Stop
// commands, the service's start and stop, the debug mode and new mounts all come through
// here, under one lifecycle lock, so no two starts or stops ever overlap. A start that fails
// stops nothing that protects (a restart may run on with its previous setting); when the
// scanner was running before and no longer is, the user interfaces hear "ServiceStop". Whether the supervisor may stop the service follows the scanner's unload
// protection.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "service/host/protection_scanner.h"
#include "service/ui/service_parts.h"
#include "service/ui/ui_broadcast_access.h"

namespace tolvan {

class ScannerLifecycle : public ScannerControl {
 public:
  using ErrorSink = std::function<void(const std::string&)>;

  // Neither is owned; both must outlive the lifecycle.
  ScannerLifecycle(ProtectionScanner* scanner, CUIBroadcastAccess* broadcast, ErrorSink on_error);
  ~ScannerLifecycle() override;

  int RestartScanner() override;
  void StopScanner() override;
  bool IsScannerRunning() override;
  // Restarts the scanner only when it runs (a new mount). 0 when it is not running.
  int RestartIfRunning();

  // False while unload protection is on and the scanner runs: the service then refuses to
  // be stopped. A scanner that ended by itself (its link to the filter broke and could not
  // be restored) protects nothing, so the stop is accepted again.
  bool StopAccepted() const { return stop_accepted_.load() || !scanner_->IsOpen(); }
  // Called when StopAccepted changes.
  void SetStopAcceptedObserver(std::function<void(bool)> observer);

 private:
  int StartLocked();
  void SetStopAccepted(bool accepted);
  // The stop is accepted unless the scanner runs (`running`) with unload protection.
  void UpdateStopAccepted(bool running);

  std::mutex lifecycle_lock_;
  // Serialises the changes of stop_accepted_ with the observer's calls: a scanner that
  // stops by itself changes it from its own thread.
  std::mutex accepted_lock_;
  ProtectionScanner* scanner_;
  CUIBroadcastAccess* broadcast_;
  ErrorSink on_error_;
  std::function<void(bool)> observer_;  // GUARDED_BY(accepted_lock_)
  std::atomic<bool> stop_accepted_{true};
};

}  // namespace tolvan
