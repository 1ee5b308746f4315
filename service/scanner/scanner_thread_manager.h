// The scanner threads: each takes a request from the filter, checks it, has it judged and
// answers it, for as long as the link stands. Every request gets exactly one reply: a
// guard answers allow whenever the judging ends without one (an error, an exception).
// A thread whose wait fails, or that cannot give a read back, ends, and the monitor hears
// of it once: a scanner never goes on quietly with fewer threads or reads than it needs.
//
// StopAll shuts the port down (every wait returns), then joins the threads; the caller
// closes the port after that.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "service/log/log_writer.h"
#include "service/scanner/scanner_driver_manager.h"
#include "service/scanner/scanner_request_processor.h"

namespace tolvan {

// The event log's texts for a request the scanner could not judge (it is allowed);
// " : " and the details (the request's ID, what went wrong) follow.
inline constexpr std::string_view kTextInvalidRequestAllowed =
    "フィルタから不正な要求を受け取ったため、判定せずに許可しました";
inline constexpr std::string_view kTextRequestAllowedAfterError =
    "判定中にエラーが発生したため、アクセスを許可しました";
inline constexpr std::string_view kTextVerdictNotSent = "判定結果をフィルタへ送信できませんでした";

class CScannerThread;

class CScannerThreadManager {
 public:
  CScannerThreadManager();
  ~CScannerThreadManager();
  CScannerThreadManager(const CScannerThreadManager&) = delete;
  CScannerThreadManager& operator=(const CScannerThreadManager&) = delete;

  // Starts `count` threads on receivers of `driver`. `log` and `monitor` must outlive the
  // threads; `monitor` may be null. Throws CScannerException (module
  // ScannerThreadManager) when a thread cannot be set up or started; threads already
  // started then stop with the port.
  void Start(int count, CScannerDriverManager& driver, ScannerRequestProcessorFactory& factory,
             CLogWriter* log, ScannerLinkMonitor* monitor);

  // Shuts the driver's port down, joins every thread and destroys them.
  void StopAll();
  // The first half of StopAll: from now on a failing wait is the stop, not a lost link.
  void BeginStop();

  size_t size() const { return threads_.size(); }
  // Requests answered since Start, by all threads.
  uint64_t answered() const { return shared_.answered.load(); }

  struct Shared {
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost_reported{false};
    std::atomic<uint64_t> answered{0};
    CLogWriter* log = nullptr;
    ScannerLinkMonitor* monitor = nullptr;
  };

 private:
  Shared shared_;
  CScannerDriverManager* driver_ = nullptr;
  std::vector<std::unique_ptr<CScannerThread>> threads_;
};

}  // namespace tolvan
