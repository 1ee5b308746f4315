// One request as a scanner thread handles it: load the request (process facts and path,
// gathered before the judging lock), judge it, and answer the filter by the judge code -
// at once with "pending" when the user must decide and the filter still has a time-out,
// with the user's answer on the resent request, with a logged block, or with "next group"
// / "allow". A request that cannot be judged (malformed, process gone, no path) is
// allowed and the reason is logged as an error; it is never judged on garbage.
//
// The thread owns one CScannerRequestContext and passes every request through ScanFile.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/core/port_messages.h"
#include "service/log/log_writer.h"
#include "service/scanner/access_check_manager.h"
#include "service/scanner/access_check_request.h"
#include "service/scanner/access_checker.h"
#include "service/scanner/nt_path_converter.h"

namespace tolvan {

// Answers the request the thread holds (flags: ReplyCacheable).
class CScannerRequestReply {
 public:
  virtual ~CScannerRequestReply() = default;
  virtual void ReplyRequest(uint32_t verdict, uint32_t flags) = 0;
};

// Puts a judged request to the logged-on user and carries out the answer; returns the
// verdict for the filter. Runs outside the judging lock.
class CScannerUserQuestion {
 public:
  virtual ~CScannerUserQuestion() = default;
  virtual uint32_t AskUser(CScannerAccessCheckRequest& request,
                           CScannerAccessChecker& checker) = 0;
};

// What one scanner thread keeps for its requests. Collaborators are not owned.
struct CScannerRequestContext {
  CScannerRequestContext(CScannerAccessCheckManager* manager, platform::ProcessFactSource* processes,
                         platform::DeviceMap* devices, CScannerUserQuestion* question,
                         CLogWriter* log)
      : manager(manager),
        processes(processes),
        converter(*devices),
        question(question),
        log(log),
        checker(manager->CreateChecker()) {}

  CScannerAccessCheckManager* manager;
  platform::ProcessFactSource* processes;
  CNtPathConverter converter;
  CScannerUserQuestion* question;
  CLogWriter* log;
  std::unique_ptr<CScannerAccessChecker> checker;
  CScannerAccessCheckRequest request;
};

// Handles one request; returns the verdict it replied.
uint32_t ScanFile(const ScanRequest& message, CScannerRequestContext& context,
                  CScannerRequestReply& reply);

}  // namespace tolvan
