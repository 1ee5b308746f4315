// CScanner: starts and stops the whole protection path between the filter and the
// judges. A start loads (starts) TolvanFilter and connects, uploads the rule table from
// the setting, switches scanning on and starts the scanner threads; an orderly stop
// switches the filter's unload protection off, shuts the port down, joins the threads,
// closes the port and unloads the filter, so nothing is filtered while the service is
// stopped.
//
// Nothing but an orderly stop unloads the filter. A restart hands the connection over (the
// filter keeps its fanotify group, its marks, its table, scanning and every waiting
// request for the next connection), and the next Open reconnects and stages the new table
// beside the old one, which decides until the new one is complete. When the filter refuses
// the new table, the restart goes back to the setting and the request handlers it ran
// with (their table is still the one in force) and says what failed. A start that fails
// outright leaves the filter as it is, protecting with its table on its own; the next
// Open reconnects to it and Close unloads it. A question that waited for the user is given
// up and asked again.
//
// When the link breaks while open (the filter went away, a wait failed, a read was lost),
// the scanner restarts itself from a thread of its own with the setting it ran with. A
// filter that did not take the hand-over is waited for until its process has ended (a
// killed filter loses its connections a moment before its lock and its port; a start in
// that moment would find the dying filter's lock held and its port going away), then one
// is started again. When the restart fails, the service says in the log and the system
// log that it runs unprotected and tries again, ever later (RestartBackoff), until it
// runs again, an Open that succeeds or a Close takes over, or the scanner ends. An Open
// that fails meanwhile counts as one more failed attempt: the recovery tries on with the
// setting and handlers it ran with. So does an Open whose hand-over found the filter gone.
// A loss reported by the threads of a link that has since been replaced is ignored.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/log/log_writer.h"
#include "service/scanner/driver_rule_builder.h"
#include "service/scanner/driver_rule_update.h"
#include "service/scanner/restart_backoff.h"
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
  // false when it could not start again (it is closed, and tries again later; this is
  // said once per outage), true when it runs again (at once, or after such failures).
  virtual void OnScannerRestarted(bool running) = 0;
};

class CScanner : public ScannerLinkMonitor {
 public:
  // `paths` must outlive the scanner.
  CScanner(FilterLinkOptions options, DriverRulePathForm* paths);
  ~CScanner() override;
  CScanner(const CScanner&) = delete;
  CScanner& operator=(const CScanner&) = delete;

  // Runs before the scanner threads start: with true once the filter has taken the table
  // of the setting given to Open (the caller puts the judges' side of it in place), with
  // false when a restart goes back to the setting it ran with.
  using ReadyHandler = std::function<void(bool new_setting)>;

  // Starts the scanner, or restarts it when open. `factory` and `log` must stay valid
  // until Close, and so must the factory of the start before while this one may go back
  // to it. Throws CScannerException when any step fails. A restart whose new table the
  // filter refused is then open again with the previous setting and factory (IsOpen()
  // true; the exception says what failed); otherwise the scanner is closed and the filter
  // left as it is (Close unloads it). A recovery in progress then goes on, as does one for
  // a running scanner whose filter did not take the hand-over (it went away): with the
  // previous setting and factory, or, once `ready(true)` ran, with these (the caller keeps
  // them from then on). A filter that did not take the hand-over is waited for until its
  // process has ended before the start connects, as after a lost link.
  void Open(ScannerStartSetting setting, ScannerRequestProcessorFactory* factory, CLogWriter* log,
            ReadyHandler ready = {});
  // Stops the scanner when open (or suspended) and unloads the filter. Also run by the
  // destructor.
  void Close();
  // Stops the scanner threads and closes the link for an Open that follows at once,
  // without unloading the filter: it keeps protecting with its table, and what waits for
  // the service waits for the next connection (at most 10 s; without a hand-over, when the
  // filter could not be told, it decides by its table alone at once).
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
  void OpenLocked(const ReadyHandler& ready, bool new_setting);
  void CloseLocked();
  // Returns false when the filter did not take the hand-over (it did not answer).
  bool SuspendLocked();
  // `link` is the link whose threads reported the loss: a newer link is left alone.
  void Restart(std::string reason, uint64_t link);
  // One attempt to run again after a lost link; on failure the next one is scheduled.
  void Recover();
  void RecoverLocked();
  // After a failed attempt (of a recovery, or an Open during one): says so, schedules the
  // next one and tells the observer once per outage that protection stopped.
  void ScheduleRetryLocked(const std::string& failure);
  void StopRecoveringLocked();
  void RestartLoop();

  mutable std::recursive_mutex mutex_;
  FilterLinkOptions options_;
  DriverRulePathForm* paths_;
  bool open_ = false;               // GUARDED_BY(mutex_)
  bool suspended_ = false;          // GUARDED_BY(mutex_): not connected, filter left loaded
  std::atomic<bool> unload_protect_{false};  // written under mutex_, read without it
  bool new_setting_ready_ = false;  // GUARDED_BY(mutex_): the last Open's ready(true) ran
  bool recovering_ = false;         // GUARDED_BY(mutex_): closed by a lost link, retrying
  RestartBackoff backoff_;          // GUARDED_BY(mutex_)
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
  uint64_t restart_link_ = 0;       // GUARDED_BY(restart_mutex_): the link reported lost
  // Counts the links whose threads were started. Written under both locks (just before the
  // threads start, when no thread of the link before is left), read under either.
  uint64_t link_ = 0;
  // When the next recovery attempt is due (none when empty).
  std::optional<std::chrono::steady_clock::time_point> retry_at_;  // GUARDED_BY(restart_mutex_)
  std::thread restart_thread_;
};

}  // namespace tolvan
