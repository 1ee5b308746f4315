/*
 * Checks the journal form of the service's records. A block record keeps its fields, severity and
 * cleaned message. Every kind has a distinct 32-hex-digit ID, and ErrorLog has none. Event reports
 * carry their hex event ID and a message ID. End to end through CLogManager with a recording
 * system log, a block arrives as one structured event and an error entry as none.
 */
#include "service/log/journal_event.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "service/log/log_manager.h"
#include "service/log/log_record.h"
#include "service/log/log_writer.h"

namespace tolvan {
namespace {

// Flattens the field pairs into a map and adds MESSAGE_ID; for a repeated field name the first
// value stays, since the range constructor skips duplicate keys.
std::map<std::string, std::string> Fields(const platform::SystemLogEvent& event) {
  std::map<std::string, std::string> fields(event.fields.begin(), event.fields.end());
  fields["MESSAGE_ID"] = event.message_id;
  return fields;
}

TEST(JournalEventTest, BlocksAndAnswersCarryTheirFieldsAndOneIdPerKind) {
  // Date has no entry in the key-to-field table; every other key maps to one field asserted below.
  CKeyDataArray keys = {{"Date", "2026/12/12 10:00:00"},
                        {std::string(kLogKeyResult), "32"},
                        {std::string(kLogKeyBlockedRule), "Payroll"},
                        {std::string(kLogKeyBlockedRuleTitle), "給与"},
                        {std::string(kLogKeyCheckFile), "/srv/payroll/a.ods"},
                        {std::string(kLogKeyProcessFile), "/usr/bin/cat"},
                        {std::string(kLogKeyProcessUser), "alice"},
                        {std::string(kLogKeyProcessPID), "4242"}};
  // The "\r\n" in the text shows up as two spaces in the expected message.
  auto block = JournalEventOf(kLogTypeBlock, "ブロック\r\nした", keys);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->severity, platform::SystemLogSeverity::kWarning);
  std::map<std::string, std::string> fields = Fields(*block);
  EXPECT_EQ(fields["TOLVAN_RULE"], "Payroll");
  EXPECT_EQ(fields["TOLVAN_RULE_TITLE"], "給与");
  EXPECT_EQ(fields["TOLVAN_PROGRAM"], "/usr/bin/cat");
  EXPECT_EQ(fields["TOLVAN_TARGET"], "/srv/payroll/a.ods");
  EXPECT_EQ(fields["TOLVAN_USER"], "alice");
  EXPECT_EQ(fields["TOLVAN_PID"], "4242");
  EXPECT_EQ(fields["TOLVAN_RESULT"], "32");
  EXPECT_EQ(fields["TOLVAN_KIND"], "Block");
  EXPECT_EQ(block->message,
            "Block: rule Payroll, program /usr/bin/cat (pid 4242, user alice), target "
            "/srv/payroll/a.ods: ブロック  した");

  // Every kind has its own ID of 32 hex digits; error entries have none (reported already).
  std::vector<std::string_view> kinds = {
      kLogTypeBlock,           kLogTypeTerminateProcess,       kLogTypeSetAcceptRule,
      kLogTypeSetTemporaryAcceptRule, kLogTypeSetTemporaryAcceptFile, kLogTypeSetAcceptAll,
      kLogTypeSetBlockAll,     kLogTypeSetTemporaryBlockRule,  kLogTypeSetTemporaryBlockFile};
  std::map<std::string_view, std::string_view> seen;
  for (std::string_view kind : kinds) {
    std::string_view id = JournalMessageIdOf(kind);
    EXPECT_EQ(id.size(), 32u) << kind;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string_view::npos) << kind;
    // emplace fails when the ID is already a key, which catches two kinds sharing one ID.
    EXPECT_TRUE(seen.emplace(id, kind).second) << kind << " shares its ID";
  }
  EXPECT_FALSE(JournalEventOf(kLogTypeErrorLog, "x", keys).has_value());
}

TEST(JournalEventTest, ReportsCarryTheEventId) {
  // kEventServiceStarted formats as 0x00000000, and the line is passed through unchanged as the
  // message.
  platform::SystemLogEvent started = JournalReportOf(kEventServiceStarted, "EventID=0x00000000 up", false);
  EXPECT_EQ(Fields(started)["TOLVAN_EVENT_ID"], "0x00000000");
  EXPECT_EQ(started.message_id.size(), 32u);
  platform::SystemLogEvent failed = JournalReportOf(kEventStartError, "x", true);
  EXPECT_EQ(Fields(failed)["TOLVAN_EVENT_ID"], "0xC0000080");
  EXPECT_EQ(failed.severity, platform::SystemLogSeverity::kError);
  EXPECT_NE(failed.message_id, started.message_id);
}

// The log manager hands a block to the system log as one event with those fields.
class EventRecorder : public platform::SystemLog {
 public:
  explicit EventRecorder(std::shared_ptr<std::vector<platform::SystemLogEvent>> events)
      : events_(std::move(events)) {}
  // A plain line becomes an event without fields or ID, so it would still be counted below.
  void Write(platform::SystemLogSeverity severity, std::string_view line) override {
    platform::SystemLogEvent event;
    event.severity = severity;
    event.message = std::string(line);
    WriteEvent(event);
  }
  void WriteEvent(const platform::SystemLogEvent& event) override {
    // Guards the shared vector against calls arriving from different threads.
    std::lock_guard<std::mutex> lock(mutex_);
    events_->push_back(event);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<std::vector<platform::SystemLogEvent>> events_;
};

TEST(JournalEventTest, LogManagerSendsBlocksToTheSystemLog) {
  // mkdtemp fills in the XXXXXX in place, so pattern then names the created directory.
  char pattern[] = "/tmp/tolvan_journal_event_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  auto events = std::make_shared<std::vector<platform::SystemLogEvent>>();
  {
    CLogManager log(std::make_unique<EventRecorder>(events), dir + "/TolvanLog.log");
    CWorkspace document;
    CWorkspaceAccess details = document.GetAccess("Log");
    details.SetString(kLogKeyBlockedRule, "Payroll");
    details.SetString(kLogKeyCheckFile, "/srv/payroll/a.ods");
    log.Log(kLogTypeBlock, "blocked", details);
    log.Log(kLogTypeErrorLog, "an error entry", details);
    // Waits up to ten seconds for queued system-log events before anything is counted.
    ASSERT_TRUE(log.FlushSystemLog(std::chrono::seconds(10)));
  }
  // Exactly one event arrives, because the ErrorLog entry produces none.
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].message_id, JournalMessageIdOf(kLogTypeBlock));
  EXPECT_EQ(Fields((*events)[0])["TOLVAN_RULE"], "Payroll");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace tolvan
