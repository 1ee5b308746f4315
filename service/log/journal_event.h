// The journal's form of the service's reports: a block or an answer of the user becomes one
// entry with a MESSAGE_ID per kind and the rule, program, target, user, process and result
// as fields of their own, so that "journalctl TOLVAN_RULE=Payroll" or
// "journalctl MESSAGE_ID=<id>" finds them; an event report carries its event ID. The IDs
// are listed in docs/journal.md and never change.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/workspace_node.h"
#include "platform/system_log.h"

namespace tolvan {

// MESSAGE_ID of an event-log entry type (Block, the answers, TerminateProcess); empty for
// types that have none (ErrorLog, which goes to the log as an event report already).
std::string_view JournalMessageIdOf(std::string_view log_type);

// The entry for an event-log record of `log_type` with `keys`, when the type has an ID.
std::optional<platform::SystemLogEvent> JournalEventOf(std::string_view log_type,
                                                       std::string_view log_text,
                                                       const CKeyDataArray& keys);

// Fields of an event report (start, stop, errors): TOLVAN_EVENT_ID and its MESSAGE_ID.
platform::SystemLogEvent JournalReportOf(uint32_t event_id, std::string line, bool is_error);

}  // namespace tolvan
