// The event-log entry of one judged request: the judge code, the rule (when the request
// named one) and the object, program, user and process of the access. Blocks are written
// with it, and so are the user's answers.
#pragma once

#include <string_view>

#include "common/workspace_access.h"
#include "service/log/log_record.h"
#include "service/log/log_writer.h"
#include "service/scanner/access_check_request.h"
#include "service/scanner/access_checker.h"

namespace tolvan {

// Message of the entry written for a block (log type kLogTypeBlock).
inline constexpr std::string_view kBlockLogText = "ファイル/レジストリへのアクセスをブロックしました。";

// The keys of the entry's details are those of service/log/log_record.h (kLogKeyResult, …).

// Fills `log` with the details of the request the checker judged last.
void FillScanEvent(const CWorkspaceAccess& log, const CScannerAccessChecker& checker,
                   const CScannerAccessCheckRequest& request);

// Writes one entry of `kind` and `message` with those details.
void WriteScanEvent(CLogWriter& writer, std::string_view kind, std::string_view message,
                    const CScannerAccessChecker& checker,
                    const CScannerAccessCheckRequest& request);

}  // namespace tolvan
