// CSelvadinServiceApp: the service program's parts and their order. Start: the rule file,
// then the UI manager (both channels), then the scanner; a scanner that cannot start leaves
// the service running unprotected, so a user interface can fix the setting and send
// "Restart". Stop: the scanner, then the channels. Run as the service, it waits for the
// supervisor's stop (SIGTERM), which it refuses while unload protection is on unless the
// machine is shutting down; a new mount restarts a running scanner.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/mount_watch.h"
#include "service/host/protection_scanner.h"
#include "service/host/scanner_lifecycle.h"
#include "service/host/service_log.h"
#include "service/host/setting_file_store.h"
#include "service/ui/ui_manager.h"

namespace tolvan {

class CSelvadinServiceApp {
 public:
  // Folders with trailing '/'. The log must outlive the application.
  CSelvadinServiceApp(std::string setting_folder, std::string runtime_folder, ServiceLog* log);
  ~CSelvadinServiceApp();

  // Loads the rule file; its result does not stop the start.
  void LoadRules();
  // Checks the folders, starts the UI manager and the scanner. -1 when the service cannot
  // run (folders refused, channels not opened).
  int OnStart();
  void OnStop();

  // The foreground service: OnStart, ready, wait for an accepted stop, OnStop. Exit code.
  int RunService();
  // The interactive debug mode on a terminal.
  int RunDebug(std::istream& in, std::ostream& out);

  // The scanner start used by every path; logs a failure. 0 or -1.
  int StartScanner();
  ScannerLifecycle& Lifecycle() { return lifecycle_; }

 private:
  int StartUi();
  void WatchMounts();
  void ApplyStopAccepted(bool accepted);

  std::string setting_folder_;
  std::string runtime_folder_;
  ServiceLog* log_;
  SettingFileStore settings_;
  CUIManager ui_;
  NoAlertResponder alerts_;
  std::unique_ptr<ProtectionScanner> scanner_;
  ScannerLifecycle lifecycle_;
  platform::MountWatch mounts_;
};

}  // namespace tolvan
