/*
 * Turns event-log records and event reports into system-log events. JournalEventOf looks up the
 * kind's message ID in kKindIds and gives up for kinds without one. It then copies each non-empty
 * record key listed in kKeyFields into a journal field and builds a one-line summary.
 * JournalReportOf tags an event report with its event ID in hex and, when kReportIds lists that
 * ID, with its message ID. Every lookup is a linear scan over one of these small constant tables.
 */
#include "service/log/journal_event.h"

#include <cstdio>

#include "service/log/log_record.h"
#include "service/log/log_writer.h"

namespace tolvan {
namespace {

// Pairs a log type with its MESSAGE_ID; JournalMessageIdOf matches it by exact string equality.
struct KindId {
  std::string_view log_type;
  std::string_view message_id;
};

// One ID per kind, made once for this system; a new kind gets a new ID, an old one never
// changes (administrators keep them in their queries).
constexpr KindId kKindIds[] = {
    {kLogTypeBlock, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b001"},
    {kLogTypeTerminateProcess, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b002"},
    {kLogTypeSetAcceptRule, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b003"},
    {kLogTypeSetTemporaryAcceptRule, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b004"},
    {kLogTypeSetTemporaryAcceptFile, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b005"},
    {kLogTypeSetAcceptAll, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b006"},
    {kLogTypeSetBlockAll, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b007"},
    {kLogTypeSetTemporaryBlockRule, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b008"},
    {kLogTypeSetTemporaryBlockFile, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b009"},
};

struct ReportId {
  uint32_t event_id;
  std::string_view message_id;
};
// An event ID missing from this table still gets TOLVAN_EVENT_ID but leaves message_id as it was.
constexpr ReportId kReportIds[] = {
    {kEventServiceStarted, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b100"},
    {kEventServiceStopped, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b101"},
    {kEventStartError, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b180"},
    {kEventError, "7d3c2f5e1a9b4c60b8e4d1f2a6c3b181"},
};

// Record keys and the journal fields they become.
struct KeyField {
  std::string_view key;
  const char* field;
};
constexpr KeyField kKeyFields[] = {
    {kLogKeyBlockedRule, "TOLVAN_RULE"},         {kLogKeyBlockedRuleTitle, "TOLVAN_RULE_TITLE"},
    {kLogKeyProcessFile, "TOLVAN_PROGRAM"},      {kLogKeyCheckFile, "TOLVAN_TARGET"},
    {kLogKeyProcessUser, "TOLVAN_USER"},         {kLogKeyProcessPID, "TOLVAN_PID"},
    {kLogKeyResult, "TOLVAN_RESULT"},
};

// Returns the value of the first key named `name`, or an empty view. Callers treat empty as
// absent, so a key with an empty value is dropped too. The view points into `keys`, which must
// outlive it.
std::string_view ValueOf(const CKeyDataArray& keys, std::string_view name) {
  for (const CKeyData& key : keys) {
    if (key.name == name) return key.value;
  }
  return {};
}

}  // namespace

std::string_view JournalMessageIdOf(std::string_view log_type) {
  for (const KindId& kind : kKindIds) {
    if (kind.log_type == log_type) return kind.message_id;
  }
  return {};
}

std::optional<platform::SystemLogEvent> JournalEventOf(std::string_view log_type,
                                                       std::string_view log_text,
                                                       const CKeyDataArray& keys) {
  std::string_view id = JournalMessageIdOf(log_type);
  if (id.empty()) return std::nullopt;
  platform::SystemLogEvent event;
  // Only Block is a warning; the answers and TerminateProcess are informational.
  event.severity = log_type == kLogTypeBlock ? platform::SystemLogSeverity::kWarning
                                             : platform::SystemLogSeverity::kInformation;
  event.message_id = std::string(id);
  event.fields.emplace_back("TOLVAN_KIND", std::string(log_type));
  for (const KeyField& pair : kKeyFields) {
    std::string_view value = ValueOf(keys, pair.key);
    // Absent or empty keys add no field, so the event carries only what the record holds.
    if (!value.empty()) event.fields.emplace_back(pair.field, std::string(value));
  }
  // One line that reads on its own in any log: what, which rule, who, what was touched.
  event.message = std::string(log_type) + ": rule " + std::string(ValueOf(keys, kLogKeyBlockedRule)) +
                  ", program " + std::string(ValueOf(keys, kLogKeyProcessFile)) + " (pid " +
                  std::string(ValueOf(keys, kLogKeyProcessPID)) + ", user " +
                  std::string(ValueOf(keys, kLogKeyProcessUser)) + "), target " +
                  std::string(ValueOf(keys, kLogKeyCheckFile)) + ": " + std::string(log_text);
  // Keeps the message on one line: each byte below 0x20 becomes a space, so a "\r\n" in the text
  // becomes two spaces.
  for (char& c : event.message) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return event;
}

platform::SystemLogEvent JournalReportOf(uint32_t event_id, std::string line, bool is_error) {
  platform::SystemLogEvent event;
  event.severity = is_error ? platform::SystemLogSeverity::kError
                            : platform::SystemLogSeverity::kInformation;
  event.message = std::move(line);
  char id[16];
  // Produces "0x" plus eight uppercase hex digits, for example 0xC0000080: 10 characters and a
  // terminator in a 16-byte buffer.
  std::snprintf(id, sizeof(id), "0x%08X", event_id);
  event.fields.emplace_back("TOLVAN_EVENT_ID", id);
  for (const ReportId& report : kReportIds) {
    if (report.event_id == event_id) event.message_id = std::string(report.message_id);
  }
  return event;
}

}  // namespace tolvan
