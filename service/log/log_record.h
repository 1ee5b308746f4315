// The byte form of one entry of the event log file TolvanLog.log, which the editor's log
// viewer reads back:
//
//   [LogEntry]<CR><LF>
//   "<name>" = "<value>"<CR><LF>      one line per key, in key order
//   <CR><LF>
//
// Names and values are escaped in one pass: CR "&cr;", LF "&lf;", '"' "&dc;", '=' "&eq;",
// '&' "&amp;". So every key line holds exactly one unescaped '=' with a space on each side
// and exactly four quotation marks, and no value can forge a line or a record.
#pragma once

#include <string>
#include <string_view>

#include "common/text_escape.h"
#include "common/workspace_node.h"

namespace tolvan {

inline constexpr std::string_view kLogFileName = "TolvanLog.log";
inline constexpr std::string_view kLogEntryHeader = "[LogEntry]\r\n";
// Every record ends with an empty line, so a whole record ends with these four bytes.
inline constexpr std::string_view kLogEntryEnd = "\r\n\r\n";

inline constexpr std::string_view kLogKeyDate = "Date";
inline constexpr std::string_view kLogKeyLogType = "LogType";
inline constexpr std::string_view kLogKeyLogText = "LogText";
inline constexpr std::string_view kLogKeySourceFile = "SourceFile";
inline constexpr std::string_view kLogKeyLine = "Line";
// Details of an entry about one judged access (a block, an answer).
inline constexpr std::string_view kLogKeyResult = "Result";
inline constexpr std::string_view kLogKeyBlockedRule = "BlockedRule";
inline constexpr std::string_view kLogKeyBlockedRuleTitle = "BlockedRuleTitle";
inline constexpr std::string_view kLogKeyBlockedRuleInfo = "BlockedRuleInfo";
inline constexpr std::string_view kLogKeyCheckFile = "CheckFile";
inline constexpr std::string_view kLogKeyProcessFile = "ProcessFile";
inline constexpr std::string_view kLogKeyProcessUser = "ProcessUser";
inline constexpr std::string_view kLogKeyProcessPID = "ProcessPID";

// The escape table of the event log (the log viewer unescapes with the same table).
const CTextEscape& EventLogEscape();

// One whole record of `keys` in their order.
std::string FormatLogRecord(const CKeyDataArray& keys);

}  // namespace tolvan
