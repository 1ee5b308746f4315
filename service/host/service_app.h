// CSelvadinServiceApp: the service program's parts and their order. Start: the rule file,
// then the UI manager (both channels), then the scanner; a scanner that cannot start leaves
// the service running unprotected, so a user interface can fix the setting and send
// "Restart". Stop: the scanner, then the channels. Run as the service, it waits for the
// supervisor's stop (SIGTERM), which it refuses while unload protection is on unless the
// machine is shutting down. A new mount needs nothing from it: TolvanFilter marks new local
// filesystems itself, and the rule records name POSIX paths, which no mount changes.
#pragma once

#include <signal.h>

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/account_groups.h"
#include "platform/system_log.h"
#include "service/alert/alert_desk.h"
#include "service/alert/ui_alert_channel.h"
#include "service/host/scanner_lifecycle.h"
#include "service/host/service_log_eraser.h"
#include "service/host/service_scanner.h"
#include "service/log/log_manager.h"
#include "service/scanner/notice_listener.h"
#include "service/rules/rule_file_manager.h"
#include "service/ui/ui_manager.h"

namespace tolvan {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and returns that set. The service
// takes its stop signals from a signalfd, so they must be blocked before the first thread
// starts (every thread inherits the mask; one that did not block them would die of them).
sigset_t BlockStopSignals();

class CSelvadinServiceApp {
 public:
  // Folders with trailing '/'. `echo`: the system-log lines also go to standard error
  // (the service in the foreground).
  CSelvadinServiceApp(std::string setting_folder, std::string runtime_folder, bool echo);
  ~CSelvadinServiceApp();

  // Creates the runtime and setting folders when missing and checks them and every parent
  // (platform/protected_folder.h). 0, or -1 with *error naming the folder and the reason:
  // the service then must not start.
  int PrepareFolders(std::string* error);
  // The group whose members are administrators besides root (before OnStart).
  void SetAdminGroup(const std::string& group);

  // Removes what a save cut short by a crash left, then loads the rule file; its result
  // does not stop the start.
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
  void ApplyStopAccepted(bool accepted);
  // The STATUS= text for the supervisor after the start.
  std::string SupervisorStatus();
  void Notice(std::string_view text);

  std::string setting_folder_;
  std::string runtime_folder_;
  std::unique_ptr<platform::SystemLog> notices_;
  platform::SystemAccountGroups groups_;
  std::unique_ptr<PeerAuthority> authority_;
  CLogManager log_;
  // DeleteLog's way to the log writer (administrators only, decided by the UI manager).
  ServiceLogEraser log_eraser_{&log_};
  CRuleFileManager rules_;
  CUIManager ui_;
  // The alert desk: the scanner's questions go out through the UI manager's broadcasts,
  // and the AlertResponse command answers them.
  UiAlertChannel alert_channel_{&ui_};
  CUIAlert alerts_{&alert_channel_};
  ServiceScanner scanner_;
  ScannerLifecycle lifecycle_;
  // The filter's notices of changes it could not refuse, into the event log; independent of
  // the scanner, and reconnecting on its own whenever the filter comes back.
  NoticeListener filter_notices_;
};

}  // namespace tolvan
