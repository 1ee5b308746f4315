// The systemd journal, written over its native protocol (one datagram per entry to the
// journal's socket), so that a program started by systemd logs each report once, with its
// priority and its own fields, instead of a line on stderr that the journal would keep
// beside the same line from syslog.
//
// RunningUnderJournal() tells whether this process was started by systemd with its output
// going to the journal; the programs then log here only, and to stderr otherwise.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_log.h"

namespace tolvan::platform {

// The journal's socket: $TOLVAN_JOURNAL_SOCKET when set (tests bind their own), else
// /run/systemd/journal/socket.
std::string JournalSocketPath();

// True when INVOCATION_ID is set (started by systemd) or JOURNAL_STREAM names the file
// standard error is (its output is read by the journal).
bool RunningUnderJournal();

// The native form of one entry: "NAME=value\n" per field, or for a value holding a line
// break "NAME\n", its length as 64-bit little-endian, the value, "\n". Fields whose name is
// not a valid journal field name are left out.
std::string EncodeJournalEntry(const SystemLogEvent& event, std::string_view identifier);

// The fields of one native entry, in order (the journal's reading of EncodeJournalEntry);
// what cannot be read ends the list.
std::vector<std::pair<std::string, std::string>> DecodeJournalEntry(std::string_view entry);

// Journal priority (syslog levels) of a severity.
int JournalPriority(SystemLogSeverity severity);

// A system log that writes every report as one journal entry with SYSLOG_IDENTIFIER =
// `identifier`, PRIORITY, MESSAGE, MESSAGE_ID and the event's fields. A report the journal
// does not take is dropped silently (like syslog).
std::unique_ptr<SystemLog> OpenJournalLog(std::string_view identifier,
                                          std::string socket_path = JournalSocketPath());

}  // namespace tolvan::platform
