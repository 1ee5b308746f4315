// What a scanner thread does with one checked request, seen from the thread: the
// judging (ScanFile) behind a small interface, so that the transport, the one-reply rule
// and the thread lifecycle are built and tested apart from the judges.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/core/port_messages.h"
#include "service/scanner/scan_file.h"

namespace tolvan {

// One per scanner thread; used by that thread only.
class ScannerRequestProcessor {
 public:
  virtual ~ScannerRequestProcessor() = default;
  // Judges `request` (checked whole already) and answers it once through `reply`. May
  // wait (the user question). May throw; the thread then answers allow if no answer went
  // out yet.
  virtual void Process(const ScanRequest& request, CScannerRequestReply& reply) = 0;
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
