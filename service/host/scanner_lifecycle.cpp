#include "service/host/scanner_lifecycle.h"

namespace tolvan {

ScannerLifecycle::ScannerLifecycle(ProtectionScanner* scanner, CUIBroadcastAccess* broadcast,
                                   ErrorSink on_error)
    : scanner_(scanner), broadcast_(broadcast), on_error_(std::move(on_error)) {
  // A scanner that stopped by itself protects nothing: the service may be stopped again;
  // once it runs again by itself, its unload protection holds the service as before.
  scanner_->SetSelfRestartHandler(
      [this](bool running) { UpdateStopAccepted(running); });
}

ScannerLifecycle::~ScannerLifecycle() { scanner_->SetSelfRestartHandler(nullptr); }

void ScannerLifecycle::SetStopAcceptedObserver(std::function<void(bool)> observer) {
  std::lock_guard<std::mutex> lock(accepted_lock_);
  observer_ = std::move(observer);
}

void ScannerLifecycle::SetStopAccepted(bool accepted) {
  std::lock_guard<std::mutex> lock(accepted_lock_);
  if (stop_accepted_.exchange(accepted) != accepted && observer_) observer_(accepted);
}

void ScannerLifecycle::UpdateStopAccepted(bool running) {
  // Only a running scanner with unload protection holds the service.
  SetStopAccepted(!running || !scanner_->UnloadProtect());
}

int ScannerLifecycle::StartLocked() {
  bool was_open = scanner_->IsOpen();
  std::string error;
  if (scanner_->Open(broadcast_, &error) != 0) {
    // A failed start never stops what protects: a restart that could not take the new
    // setting runs on with the one before, and a filter left by a failed start keeps its
    // table until a start succeeds or StopScanner unloads it. The user interfaces that saw
    // the scanner running learn when it no longer does.
    const bool running = scanner_->IsOpen();
    if (was_open && !running && broadcast_ != nullptr) broadcast_->ServiceStop();
    UpdateStopAccepted(running);
    if (on_error_) on_error_(error);
    return -1;
  }
  // The link may have broken already, and the scanner's own restart failed (it said so
  // through the self-restart handler): a scanner that no longer runs holds nothing.
  UpdateStopAccepted(scanner_->IsOpen());
  return 0;
}

int ScannerLifecycle::RestartScanner() {
  std::lock_guard<std::mutex> lock(lifecycle_lock_);
  return StartLocked();
}

int ScannerLifecycle::RestartIfRunning() {
  std::lock_guard<std::mutex> lock(lifecycle_lock_);
  if (!scanner_->IsOpen()) return 0;
  return StartLocked();
}

void ScannerLifecycle::StopScanner() {
  std::lock_guard<std::mutex> lock(lifecycle_lock_);
  scanner_->Close();  // also unloads a filter left by a failed start
  SetStopAccepted(true);
}

bool ScannerLifecycle::IsScannerRunning() {
  std::lock_guard<std::mutex> lock(lifecycle_lock_);
  return scanner_->IsOpen();
}

}  // namespace tolvan
