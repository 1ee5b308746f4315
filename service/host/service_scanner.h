// ServiceScanner: the scanner as the service host runs it. A start reads the rule file
// again, takes the scanner's working copy of the rules, starts (or finds) TolvanFilter,
// uploads the rule records and starts the scanner threads, which judge each request with
// ScanFile (an access a rule would put to the user goes to the alert desk); then the user
// interfaces hear "ServiceStart" (or "ServiceRestart" when it ran before). A restart hands
// the filter's connection over instead of unloading it, so the filter keeps protecting
// throughout. A stop ends a question that waits for the user, unloads the filter and tells
// them "ServiceStop".
//
// A start that fails is written to the log with the failure's text, module and line. A
// restart that fails changes nothing that protects: a setting that cannot be loaded stops
// nothing, and a table the filter refuses sends the scanner back to the setting it ran with
// (still running). A first start that fails leaves the scanner closed; the filter is only
// unloaded by Close.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/registry.h"
#include "service/host/protection_scanner.h"
#include "service/alert/alert_desk.h"
#include "service/log/log_writer.h"
#include "service/rules/rule_file_manager.h"
#include "service/scanner/access_check_manager.h"
#include "service/scanner/scanner.h"
#include "service/scanner/scanner_path_form.h"
#include "service/scanner/scanner_scan_file_processor.h"

namespace tolvan {

// TolvanFilter of this installation (program folder, runtime folder). The environment
// variable TOLVAN_FILTER_MOUNTS (paths separated by ':') restricts a filter that the
// service starts to the filesystems holding those paths (TolvanFilter --mount), for trials
// and tests on a scratch filesystem.
FilterLinkOptions ServiceFilterLinkOptions();

class ServiceScanner : public ProtectionScanner, private ScannerObserver {
 public:
  // `rules` and `log` are not owned and must outlive the scanner. `registry` null: the
  // registry store of the setting folder, read-only. `alerts` (not owned; may be null)
  // puts the accesses a rule leaves to the user to the user interfaces; without it they
  // are decided as when no user interface has ever connected.
  ServiceScanner(CRuleFileManager* rules, CLogWriter* log, FilterLinkOptions options,
                 platform::RegistryReader* registry = nullptr, CUIAlert* alerts = nullptr);
  ~ServiceScanner() override;

  int Open(CUIBroadcastAccess* broadcast, std::string* error) override;
  void Close() override;
  bool IsOpen() const override { return scanner_.IsOpen(); }
  bool UnloadProtect() const override { return scanner_.unload_protect(); }
  void SetSelfRestartHandler(std::function<void(bool running)> handler) override;

  uint64_t answered() const { return scanner_.answered(); }

 private:
  // Before any close a question that waits for the user gives up. After the scanner
  // restarted itself on losing its link, the user interfaces hear "ServiceRestart", or
  // "ServiceStop" when it could not start again; the self-restart handler hears both.
  void OnScannerClosing() override;
  void OnScannerRestarted(bool running) override;

  CRuleFileManager* rules_;
  CLogWriter* log_;
  ScannerPathForm paths_;
  std::unique_ptr<platform::RegistryReader> own_registry_;
  CScannerAccessCheckManager manager_;
  // Rebuilt at every start from the setting; used by the scanner threads.
  CUIAlert* alerts_;
  std::unique_ptr<CScannerUserQuestion> question_;
  std::unique_ptr<ScanFileProcessorFactory> factory_;
  std::atomic<CUIBroadcastAccess*> broadcast_{nullptr};
  std::mutex stopped_mutex_;
  std::function<void(bool running)> self_restart_;  // GUARDED_BY(stopped_mutex_)
  // Last: its threads use everything above, so it goes first.
  CScanner scanner_;
};

}  // namespace tolvan
