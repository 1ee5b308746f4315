/*
 * Builds the first entry of an emptied log and asks the log manager to erase. A fresh workspace's
 * "Log" section is filled with the requester's program, user and process ID. The log manager's
 * erase waits at most kLogEraseWait for the writer.
 */
#include "service/host/service_log_eraser.h"

#include "platform/accounts.h"
#include "service/log/log_record.h"
#include "service/log/log_writer.h"

namespace tolvan {

void ServiceLogEraser::DescribeRequester(const PipePeer& requester,
                                         const CWorkspaceAccess& details) {
  std::string user = platform::UserName(requester.credentials.uid);
  details.SetString(kLogKeyProcessFile, requester.program);
  // A uid without a user name is written as "uid N", e.g. "uid 4000000".
  details.SetString(kLogKeyProcessUser,
                    user.empty() ? "uid " + std::to_string(requester.credentials.uid) : user);
  details.SetInt(kLogKeyProcessPID, static_cast<int>(requester.credentials.pid));
}

int ServiceLogEraser::EraseLog(const PipePeer& requester, std::string* error) {
  CWorkspace document;
  CWorkspaceAccess details = document.GetAccess("Log");
  DescribeRequester(requester, details);
  return log_->EraseLog(kLogTypeLogDeleted, kLogTextLogDeleted, details, kLogEraseWait, error);
}

}  // namespace tolvan
