// ServiceLogEraser: how DeleteLog reaches the service's own log writer. The log is emptied
// by the writer's thread between two entries (service/log/log_file_queue.h), and the new
// log's first entry says who emptied it: the requester's program, user and process, so an
// emptied log is never mistaken for a quiet one.
#pragma once

#include <chrono>
#include <string>

#include "common/workspace.h"
#include "service/log/log_manager.h"
#include "service/ui/service_parts.h"

namespace tolvan {

// How long DeleteLog waits for the log writer. The command thread, which every user's
// answers go through, waits meanwhile, so briefly; a later erase still happens, and the
// reply says it was not seen done.
inline constexpr std::chrono::milliseconds kLogEraseWait{2000};

class ServiceLogEraser : public LogEraser {
 public:
  // `log` must outlive the eraser.
  explicit ServiceLogEraser(CLogManager* log) : log_(log) {}
  int EraseLog(const PipePeer& requester, std::string* error) override;

  // The details of the deletion's entry: ProcessFile, ProcessUser, ProcessPID.
  static void DescribeRequester(const PipePeer& requester, const CWorkspaceAccess& details);

 private:
  CLogManager* log_;
};

}  // namespace tolvan
