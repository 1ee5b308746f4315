// Deleting the event log by the editor itself: TolvanLog.log and the service's rotated
// files (TolvanLog.log.1, …), the oldest first, so that a failure part way leaves the newest
// entries rather than a gap. Used where no service writes the log (a setting folder of
// one's own) or the service is not running.
#pragma once

#include <string>

namespace tolvan::logview {

// Up to 5 tries per file, 50 ms apart; a missing file counts as deleted. 0, or -1 with
// `reasons` holding one line per file that stayed: "<path>: <system's reason>" CR LF.
int DeleteLogFiles(const std::string& log_file, std::string* reasons);

}  // namespace tolvan::logview
