// CScanner: starts and stops the whole protection path between the filter and the
// judges. A start loads (starts) TolvanFilter and connects, uploads the rule table from
// the setting, switches scanning on and starts the scanner threads; an orderly stop
// switches the filter's unload protection off, shuts the port down, joins the threads,
// closes the port and unloads the filter, so nothing is filtered while the service is
// stopped.
//
// A restart never unloads the filter: Suspend hands the connection over (the filter keeps
// its table, scanning and every waiting request for the next connection), and the next
// Open reconnects and stages the new table beside the old one, which decides until the new
// one is complete. A question that waited for the user is given up and asked again.
//
// When the link breaks while open (the filter went away, a wait failed, a read was lost),
// the scanner restarts itself once from a thread of its own; when that fails, the service
// says in the log and the system log that it runs unprotected.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/log/log_writer.h"
#include "service/scanner/driver_rule_builder.h"
#include "service/scanner/driver_rule_update.h"
#include "service/scanner/scanner_driver_manager.h"
#include "service/scanner/scanner_request_processor.h"
#include "service/scanner/scanner_start_setting.h"
#include "service/scanner/scanner_thread_manager.h"

namespace tolvan {

inline constexpr int kScannerThreadCount = 3;
inline constexpr int kScannerOutstandingReads = 6;

// Told of what the scanner does on its own. Called with the scanner's lock held.
class ScannerObserver {
 public:
  virtual ~ScannerObserver() = default;
  // Before every close (its own restarts included): whatever holds a scanner thread (a
  // question waiting for the user) must let go, as the close joins the threads.
  virtual void OnScannerClosing() = 0;
  // After the scanner restarted itself on losing its link to the filter: `running` is
  // false when it could not start again (it is closed).
  virtual void OnScannerRestarted(bool running) = 0;
};

class CScanner : public ScannerLinkMonitor {
 public:
  // `paths` must outlive the scanner.
  CScanner(FilterLinkOptions options, DriverRulePathForm* paths);
  ~CScanner() override;
  CScanner(const CScanner&) = delete;
  CScanner& operator=(const CScanner&) = delete;

  // Starts the scanner, or restarts it when open. `factory` and `log` must stay valid
  // until Close. Throws CScannerException when any step fails; the scanner is then closed
  // and the filter unloaded (or, when it would not go, left with an empty table and
  // scanning off).
  void Open(ScannerStartSetting setting, ScannerRequestProcessorFactory* factory, CLogWriter* log);
  // Stops the scanner when open (or suspended). Also run by the destructor.
  void Close();
  // Stops the scanner threads and closes the link for an Open that follows at once,
  // without unloading the filter: it keeps protecting with its table, and what waits for
  // the service waits for the next connection (at most 10 s). When the filter cannot be
  // told, this is a Close.
  void Suspend();

  bool IsOpen() const;
  bool unload_protect() const { return unload_protect_; }
  // Requests answered since the last start.
  uint64_t answered() const { return threads_.answered(); }

  // From a scanner thread: the link broke. Restarts the scanner on a thread of its own.
  void OnLinkLost(const std::string& reason) override;
  // Who hears of closes and of such restarts (not owned; null: nobody).
  void SetObserver(ScannerObserver* observer);

 private:
  // REQUIRES: mutex_ held.
  void OpenLocked();
  void CloseLocked();
  void SuspendLocked();
  void Restart(std::string reason);
  void RestartLoop();

  mutable std::recursive_mutex mutex_;
  FilterLinkOptions options_;
  DriverRulePathForm* paths_;
  bool open_ = false;               // GUARDED_BY(mutex_)
  bool suspended_ = false;          // GUARDED_BY(mutex_): handed over, filter still loaded
  bool unload_protect_ = false;     // GUARDED_BY(mutex_)
  ScannerStartSetting setting_;     // GUARDED_BY(mutex_)
  ScannerRequestProcessorFactory* factory_ = nullptr;
  CLogWriter* log_ = nullptr;
  ScannerObserver* observer_ = nullptr;  // GUARDED_BY(mutex_)
  std::unique_ptr<CScannerDriverManager> driver_;
  CScannerThreadManager threads_;
  // The restarts run on a thread of their own: a restart joins the scanner threads, one
  // of which reported the loss.
  std::mutex restart_mutex_;
  std::condition_variable restart_signal_;
  bool restart_requested_ = false;  // GUARDED_BY(restart_mutex_)
  bool ending_ = false;             // GUARDED_BY(restart_mutex_)
  std::string restart_reason_;      // GUARDED_BY(restart_mutex_)
  std::thread restart_thread_;
};

}  // namespace tolvan
