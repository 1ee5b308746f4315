// The event-log entry of one judged request: the judge code, the rule (when the request
// named one) and the object, program, user and process of the access. Blocks are written
// with it, and so are the user's answers.
#pragma once

#include <string_view>

#include "common/workspace_access.h"
#include "service/log/log_writer.h"
#include "service/scanner/access_check_request.h"
#include "service/scanner/access_checker.h"

namespace tolvan {

// Message of the entry written for a block (log type kLogTypeBlock).
inline constexpr std::string_view kBlockLogText = "ファイル/レジストリへのアクセスをブロックしました。";

// Keys of the entry's details.
inline constexpr std::string_view kLogKeyResult = "Result";
inline constexpr std::string_view kLogKeyBlockedRule = "BlockedRule";
inline constexpr std::string_view kLogKeyBlockedRuleTitle = "BlockedRuleTitle";
inline constexpr std::string_view kLogKeyBlockedRuleInfo = "BlockedRuleInfo";
inline constexpr std::string_view kLogKeyCheckFile = "CheckFile";
inline constexpr std::string_view kLogKeyProcessFile = "ProcessFile";
inline constexpr std::string_view kLogKeyProcessUser = "ProcessUser";
inline constexpr std::string_view kLogKeyProcessPID = "ProcessPID";

// Fills `log` with the details of the request the checker judged last.
void FillScanEvent(const CWorkspaceAccess& log, const CScannerAccessChecker& checker,
                   const CScannerAccessCheckRequest& request);

// Writes one entry of `kind` and `message` with those details.
void WriteScanEvent(CLogWriter& writer, std::string_view kind, std::string_view message,
                    const CScannerAccessChecker& checker,
                    const CScannerAccessCheckRequest& request);

}  // namespace tolvan
