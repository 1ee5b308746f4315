/*
 * Runs CLogManager against a real file in a fresh temporary folder, with a fake system log that
 * records each line and its severity. SetUp builds a new manager for each test. The helpers flush
 * both queues before they read, so the writer and logging threads are done. ReadWithoutDates masks
 * each well-formed Date value, so whole records can be compared byte for byte. The tests cover
 * escaping, key order, ErrorLog reaching both logs, report severities, a deleted file being made
 * again, foreign trailing text being kept, loss counting and concurrent writers.
 */
#include "service/log/log_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/workspace.h"
#include "service/log/log_file_check.h"
#include "service/log/log_record.h"
#include "service/log/system_log_fake.h"

namespace tolvan {
namespace {

using platform::SystemLogSeverity;

class LogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so after the call pattern names the created folder;
    // the manager is given an explicit file path inside it and never touches the setting folder.
    char pattern[] = "/tmp/tolvan_log_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/TolvanLog.log";
    syslog_ = std::make_shared<SystemLogRecord>();
    log_ = std::make_unique<CLogManager>(std::make_unique<FakeSystemLog>(syslog_), file_);
  }
  void TearDown() override {
    // The manager is reset first, then its folder is deleted.
    log_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The file with every Date value replaced by "<date>" (checked to have the right form).
  std::string ReadWithoutDates() {
    EXPECT_TRUE(log_->Flush(std::chrono::seconds(10)));
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    const std::string key = "\"Date\" = \"";
    const std::string shape = "dddd/dd/dd dd:dd:dd";
    // The search goes on from at + 1, so every Date key is visited, including one in a later
    // record.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      size_t value = at + key.size();
      // A value fits only if it has all 19 characters of shape followed by a closing quote at
      // value + 19; anything shorter, or with a non-digit where shape has 'd', is left unmasked,
      // so the exact comparison fails and shows it.
      bool ok = text.size() >= value + shape.size() + 1 && text[value + shape.size()] == '"';
      for (size_t i = 0; ok && i < shape.size(); ++i) {
        char c = text[value + i];
        ok = shape[i] == 'd' ? (c >= '0' && c <= '9') : c == shape[i];
      }
      if (ok) text.replace(value, shape.size(), "<date>");
    }
    return text;
  }

  std::vector<std::pair<SystemLogSeverity, std::string>> SystemLines() {
    // Flush covers both the file queue and the system-log queue, so lines posted from the writer's
    // report sink are in the fake by now.
    EXPECT_TRUE(log_->Flush(std::chrono::seconds(10)));
    return syslog_->Lines();
  }
  // The event reports among them (blocks and answers are written there too).
  std::vector<std::pair<SystemLogSeverity, std::string>> Reports() {
    std::vector<std::pair<SystemLogSeverity, std::string>> reports;
    for (auto& line : SystemLines()) {
      // rfind with position 0 is a prefix test: only lines starting with "EventID=" count, and
      // journal events for blocks and answers are filtered out.
      if (line.second.rfind("EventID=", 0) == 0) reports.push_back(line);
    }
    return reports;
  }

  std::string dir_;
  std::string file_;
  std::shared_ptr<SystemLogRecord> syslog_;
  std::unique_ptr<CLogManager> log_;
};

// Worked case: SetInt 0x20 is written as "32". Each of CR, LF, quote, equals and ampersand in
// names and values becomes &cr;, &lf;, &dc;, &eq;, &amp;, so the value "&amp;" turns into
// "&amp;amp;". The details keys keep their order ahead of Date, LogType and LogText.
TEST_F(LogManagerTest, EntryBytesWithEveryEscape) {
  CWorkspace details_document;
  CWorkspaceAccess details = details_document.GetAccess("Log");
  details.SetInt("Result", 0x20);
  details.SetString("CheckFile", "/home/a \"b\"=c&d\r\ne");
  details.SetString("Name=\"x\"", "&amp;");
  log_->Log(kLogTypeBlock, "text = 1\nline two", details);

  EXPECT_EQ(ReadWithoutDates(),
            "[LogEntry]\r\n"
            "\"Result\" = \"32\"\r\n"
            "\"CheckFile\" = \"/home/a &dc;b&dc;&eq;c&amp;d&cr;&lf;e\"\r\n"
            "\"Name&eq;&dc;x&dc;\" = \"&amp;amp;\"\r\n"
            "\"Date\" = \"<date>\"\r\n"
            "\"LogType\" = \"Block\"\r\n"
            "\"LogText\" = \"text &eq; 1&lf;line two\"\r\n"
            "\r\n");
}

TEST_F(LogManagerTest, EscapesReverseToTheOriginalText) {
  // Includes the empty text, text that already looks like escapes, and multibyte UTF-8; the
  // escaped form must hold no CR, LF, quote or equals and must unescape back exactly.
  const std::string texts[] = {"", "plain", "\r\n\"=&", "&cr;&lf;&dc;&eq;&amp;", "a=b\"c\"\n",
                               "日本語 = \"値\""};
  for (const std::string& text : texts) {
    std::string escaped = EventLogEscape().Escape(text);
    EXPECT_EQ(escaped.find_first_of("\r\n\"="), std::string::npos) << text;
    EXPECT_EQ(EventLogEscape().Unescape(escaped), text);
  }
}

// A details key named Date stays second, between Result and ProcessPID, but its value "old" is
// replaced by the entry time.
TEST_F(LogManagerTest, DetailsKeyNamedDateKeepsItsPlaceAndTakesTheEntryTime) {
  CWorkspace details_document;
  CWorkspaceAccess details = details_document.GetAccess("Log");
  details.SetString("Result", "1");
  details.SetString("Date", "old");
  details.SetString("ProcessPID", "7");
  log_->Log(kLogTypeSetAcceptRule, "t", details);
  EXPECT_EQ(ReadWithoutDates(),
            "[LogEntry]\r\n\"Result\" = \"1\"\r\n\"Date\" = \"<date>\"\r\n"
            "\"ProcessPID\" = \"7\"\r\n\"LogType\" = \"SetAcceptRule\"\r\n"
            "\"LogText\" = \"t\"\r\n\r\n");
}

TEST_F(LogManagerTest, ErrorLogGoesToBothLogs) {
  log_->ErrorLog("設定の保存に失敗しました", "rule_file_manager.cpp", 42);
  EXPECT_EQ(ReadWithoutDates(),
            "[LogEntry]\r\n\"SourceFile\" = \"rule_file_manager.cpp\"\r\n\"Line\" = \"42\"\r\n"
            "\"Date\" = \"<date>\"\r\n\"LogType\" = \"ErrorLog\"\r\n"
            "\"LogText\" = \"設定の保存に失敗しました\"\r\n\r\n");
  // ErrorLog reports before it logs, and the block-type journal path does not apply to ErrorLog,
  // so exactly one system-log line is expected.
  auto lines = SystemLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, SystemLogSeverity::kError);
  EXPECT_EQ(lines[0].second, "EventID=0xC0000081 設定の保存に失敗しました");
}

TEST_F(LogManagerTest, ReportsCarryIdAndSeverity) {
  log_->ReportEvent(kEventServiceStarted, kEventTextServiceStarted, 0);
  log_->ReportEvent(kEventStartError, kEventTextScannerStartError, 1);
  auto lines = SystemLines();
  ASSERT_EQ(lines.size(), 2u);
  // is_error 0 gives kInformation and 1 gives kError; the text after the event id is the given
  // text unchanged.
  EXPECT_EQ(lines[0], std::make_pair(SystemLogSeverity::kInformation,
                                     std::string("EventID=0x00000000 Tolvan サービスを起動しました")));
  EXPECT_EQ(lines[1], std::make_pair(SystemLogSeverity::kError,
                                     std::string("EventID=0xC0000080 スキャナの初期化に失敗しました。")));
}

TEST_F(LogManagerTest, DeletedFileIsCreatedAgainByTheNextEntry) {
  CWorkspace empty;
  log_->Log(kLogTypeBlock, "one", empty.GetAccess("Log"));
  ASSERT_TRUE(log_->Flush(std::chrono::seconds(10)));
  // Removing the file between entries: the next write must create a new file holding only "two".
  ASSERT_EQ(unlink(file_.c_str()), 0);
  log_->Log(kLogTypeBlock, "two", empty.GetAccess("Log"));
  std::string text = ReadWithoutDates();
  EXPECT_EQ(text.find("one"), std::string::npos);
  EXPECT_NE(text.find("\"LogText\" = \"two\""), std::string::npos);
}

// A log the writer did not leave as it is (LF line ends, a line added by hand, no record
// at all) keeps every byte; the next entry follows on a line of its own.
TEST_F(LogManagerTest, ForeignTextAtTheEndIsKeptByteForByte) {
  const std::string cases[] = {
      "[LogEntry]\n\"LogText\" = \"lf\"\n\n",
      "[LogEntry]\r\n\"LogText\" = \"one\"\r\n\r\nchecked by the administrator",
      "notes without any record",
  };
  CWorkspace empty;
  for (const std::string& before : cases) {
    // Each case overwrites the file before one entry is logged through the manager.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << before;
    log_->Log(kLogTypeBlock, "next", empty.GetAccess("Log"));
    ASSERT_TRUE(log_->Flush(std::chrono::seconds(10)));
    std::string text = ReadWithoutDates();
    ASSERT_GE(text.size(), before.size()) << before;
    EXPECT_EQ(text.substr(0, before.size()), before);
    std::string rest = text.substr(before.size());
    // When the old text does not end in a newline, the writer puts CRLF before the header; text
    // ending in "\n", as in the LF-only case, gets nothing added.
    if (before.back() != '\n') {
      ASSERT_EQ(rest.substr(0, 2), "\r\n") << before;
      rest = rest.substr(2);
    }
    EXPECT_EQ(rest.substr(0, kLogEntryHeader.size()), kLogEntryHeader) << before;
    EXPECT_NE(rest.find("\"LogText\" = \"next\""), std::string::npos) << before;
  }
}

// An entry that cannot be written is dropped at once, without a retry: the first loss is
// reported, and the count once an entry can be written again (also as a record).
TEST_F(LogManagerTest, LostEntriesAreReportedOnceWritingWorksAgain) {
  // A folder at the file's path makes every write fail, so all three entries are counted as lost.
  ASSERT_EQ(mkdir(file_.c_str(), 0755), 0);  // a folder where the file should be
  CWorkspace empty;
  for (int i = 0; i < 3; ++i) log_->Log(kLogTypeBlock, "lost", empty.GetAccess("Log"));
  ASSERT_TRUE(log_->Flush(std::chrono::seconds(10)));
  EXPECT_EQ(log_->LostEntries(), 3u);
  auto lines = Reports();
  // One report for the whole outage, not one per lost entry.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, SystemLogSeverity::kError);
  EXPECT_NE(lines[0].second.find("EventID=0xC0000081 event log records are being lost"),
            std::string::npos)
      << lines[0].second;
  EXPECT_NE(lines[0].second.find(file_), std::string::npos) << "names the file";

  // Once the folder is gone, the next entry can be written; that success sends the second report
  // with the count 3 and adds the ErrorLog loss record to the file.
  ASSERT_EQ(rmdir(file_.c_str()), 0);
  log_->Log(kLogTypeBlock, "written", empty.GetAccess("Log"));
  lines = Reports();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].second.find("event log records lost: 3"), std::string::npos);
  std::string text = ReadWithoutDates();
  EXPECT_NE(text.find("\"LogText\" = \"written\""), std::string::npos);
  // The loss record's LogType sits right before LogText, as BuildRecord appends them last.
  EXPECT_NE(text.find("\"LogType\" = \"ErrorLog\"\r\n\"LogText\" = \"event log records lost: 3"),
            std::string::npos)
      << text;
}

// Entries from several threads at once are whole and none is lost.
TEST_F(LogManagerTest, ConcurrentEntriesStayWhole) {
  // 4 threads × 50 entries = 200 records. Thread t writes a CheckFile of 300 × (t + 1) copies of
  // its own letter, so values run from 300 to 1200 bytes and any interleaving would break a
  // record's shape.
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CWorkspace details_document;
      CWorkspaceAccess details = details_document.GetAccess("Log");
      details.SetString("CheckFile", std::string(300 * (t + 1), 'a' + t));
      for (int i = 0; i < kEach; ++i) log_->Log(kLogTypeBlock, "x", details);
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(log_->Flush(std::chrono::seconds(30)));
  std::ifstream in(file_, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  LogFileShape shape = ShapeOfLogFile(text);
  EXPECT_TRUE(shape.whole) << shape.broken.substr(0, 200);
  // The test expects all 200 records in the current file: none dropped and none rotated away under
  // the default limits.
  EXPECT_EQ(shape.records.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace tolvan
