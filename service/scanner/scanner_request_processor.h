// What a scanner thread does with one checked request, seen from the thread: the
// judging (the access check flow) behind a small interface, so that the transport, the
// one-reply rule and the thread lifecycle are built and tested apart from the judges.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/core/port_messages.h"

namespace tolvan {

struct ScanDecision {
  uint32_t verdict = VerdictAllow;
  uint32_t flags = 0;  // ReplyCacheable
};

// One per scanner thread; used by that thread only.
class ScannerRequestProcessor {
 public:
  virtual ~ScannerRequestProcessor() = default;
  // Judges `request` (checked whole already). May wait (the user question). Throws
  // CScannerThreadException when the request cannot be judged; it is then allowed.
  virtual ScanDecision Process(const ScanRequest& request) = 0;
  // Runs once the reply is sent (the log record of a block goes here, so the filter's
  // caller never waits on the log).
  virtual void AfterReply() {}
};

class ScannerRequestProcessorFactory {
 public:
  virtual ~ScannerRequestProcessorFactory() = default;
  virtual std::unique_ptr<ScannerRequestProcessor> CreateProcessor() = 0;
};

// Told when the scanner stops protecting without being stopped: a wait on the filter
// failed (the filter ended or the connection broke) or a read could not be given back.
// Called once per start, from the scanner thread that noticed; it must not wait for the
// scanner threads.
class ScannerLinkMonitor {
 public:
  virtual ~ScannerLinkMonitor() = default;
  virtual void OnLinkLost(const std::string& reason) = 0;
};

}  // namespace tolvan
