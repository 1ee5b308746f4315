/*
 * Exercises CLogFileReader's backward walk over files written into a scratch folder. It covers
 * record order, the refusal of links and FIFOs, records longer than a read step, a marker inside
 * an escaped value, markers at each offset near a step boundary, torn or foreign bytes, and
 * oversized damage. All() opens the file, drains NextEntry and expects no error, so a read error
 * fails every test that uses it. Some tests then give the same file to CLogManager to check that
 * records ParseLogEntry rejects are skipped on a page.
 */
#include "editor/logview/log_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "editor/logview/log_entry.h"
#include "editor/logview/log_manager.h"
#include "editor/logview/log_testing.h"
#include "editor/logview/log_texts.h"
#include "platform/scratch_folder_testing.h"

namespace tolvan::logview {
namespace {

class LogReaderTest : public ::testing::Test {
 protected:
  std::string File() const { return scratch_.Path() + "/TolvanLog.log"; }
  void Write(const std::string& bytes) { std::ofstream(File(), std::ios::binary) << bytes; }
  std::vector<std::string> All() {
    CLogFileReader reader;
    EXPECT_EQ(reader.Open(File()), CLogFileReader::OpenResult::kOpened);
    std::vector<std::string> records;
    std::string record;
    while (reader.NextEntry(record)) records.push_back(record);
    EXPECT_EQ(reader.error(), "");
    return records;
  }
  test_support::ScratchFolder scratch_{"tolvan_logview"};
};

TEST_F(LogReaderTest, RecordsComeNewestFirstWhole) {
  // Records come back byte-exact, each with its closing empty line, so they compare equal to what
  // NumberedRecord produced.
  Write(testing::NumberedRecord(1) + testing::NumberedRecord(2) + testing::NumberedRecord(3));
  std::vector<std::string> records = All();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], testing::NumberedRecord(3));
  EXPECT_EQ(records[2], testing::NumberedRecord(1));
}

TEST_F(LogReaderTest, MissingAndRefusedFiles) {
  CLogFileReader reader;
  EXPECT_EQ(reader.Open(File()), CLogFileReader::OpenResult::kMissing);
  // O_NOFOLLOW makes open fail on the link, and the error text carries the path. Only the path is
  // checked, not the reason.
  ASSERT_EQ(symlink("/etc/passwd", File().c_str()), 0);
  EXPECT_EQ(reader.Open(File()), CLogFileReader::OpenResult::kFailed);
  EXPECT_NE(reader.error().find(File()), std::string::npos);
  unlink(File().c_str());
  // With O_NONBLOCK, opening a FIFO for reading returns at once, and fstat then shows it is not a
  // regular file.
  ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
  EXPECT_EQ(reader.Open(File()), CLogFileReader::OpenResult::kFailed) << "a FIFO never hangs the viewer";
}

TEST_F(LogReaderTest, EntryLongerThanManySteps) {
  CKeyDataArray keys{{"Date", "2026/12/12 09:30:00"}, {"LogType", "Block"},
                     {"LogText", std::string(3 * kReadStep + 17, 'x')}};
  std::string giant = FormatLogRecord(keys);
  ASSERT_GT(giant.size(), 2048u);
  Write(testing::NumberedRecord(1) + giant + testing::NumberedRecord(3));
  std::vector<std::string> records = All();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], giant);
  std::optional<LogEntry> entry = ParseLogEntry(records[1]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Get("LogText").size(), 3 * kReadStep + 17);
}

TEST_F(LogReaderTest, MarkerInsideAValueDoesNotSplitARecord) {
  // The value holds a CR LF, quotes and the marker. Two records come back only if escaping keeps
  // the marker from starting a line.
  CKeyDataArray keys{{"CheckFile", "/tmp/[LogEntry]\r\n\"x\" = \"y\""}, {"LogType", "Block"}};
  Write(testing::NumberedRecord(1) + FormatLogRecord(keys));
  std::vector<std::string> records = All();
  ASSERT_EQ(records.size(), 2u);
  std::optional<LogEntry> entry = ParseLogEntry(records[0]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Get("CheckFile"), "/tmp/[LogEntry]\r\n\"x\" = \"y\"");
}

TEST_F(LogReaderTest, MarkerOnAStepBoundary) {
  // Records of every length around the step size put a record start at each offset of a
  // step in turn.
  for (size_t pad = 0; pad < 40; ++pad) {
    // Each pad adds one byte to the record, so over pad 0..39 the record starts fall at successive
    // offsets around a step boundary, including right at one, where the byte before is not yet
    // read.
    CKeyDataArray keys{{"LogType", "Block"}, {"LogText", std::string(kReadStep - 60 + pad, 'a')}};
    std::string record = FormatLogRecord(keys);
    Write(record + record + record + testing::NumberedRecord(9));
    std::vector<std::string> records = All();
    ASSERT_EQ(records.size(), 4u) << pad;
    EXPECT_EQ(records[1], record) << pad;
    EXPECT_EQ(records[3], record) << pad;
  }
}

TEST_F(LogReaderTest, TornAndForeignBytes) {
  // Forty bytes of record 2 still begin with the marker, so the reader returns them as a record,
  // and ParseLogEntry rejects it.
  std::string torn = testing::NumberedRecord(2).substr(0, 40);  // cut by a crash mid-line
  // The garbage line before record 1 never becomes a record: no marker precedes it, so NextEntry
  // stops at the file's start and the bytes are dropped.
  Write("garbage before any record\r\n" + testing::NumberedRecord(1) + torn + "\r\n" +
        testing::NumberedRecord(3));
  std::vector<std::string> records = All();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(ParseLogEntry(records[0]));
  EXPECT_FALSE(ParseLogEntry(records[1])) << records[1];
  EXPECT_TRUE(ParseLogEntry(records[2]));
  CLogManager manager(File());
  std::vector<LogEntry> page;
  // The page is newest first, holding only the entries that parse.
  EXPECT_EQ(manager.Read(page, 0, 50, nullptr), 2) << "a torn record is passed over";
  EXPECT_EQ(page[0].Get("LogText"), "entry 3");
  EXPECT_EQ(page[1].Get("LogText"), "entry 1");
}

// LF line ends parse because only an optional '\r' is stripped. A stray line after the closing
// empty line fails, and so does a header without its brackets.
TEST(LogEntryTest, ParseTable) {
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"[LogEntry]\r\n\"a\" = \"b\"\r\n\r\n", true},
      {"[LogEntry]\n\"a\" = \"b\"\n\n", true},  // LF line ends written by hand
      {"[LogEntry]\r\n\r\n", false},
      {"[LogEntry]\r\n\"a\" = \"b\r\n\r\n", false},
      {"[LogEntry]\r\n\"a\" = b\r\n\r\n", false},
      {"[LogEntry]\r\n\"a\" \"b\"\r\n\r\n", false},
      {"[LogEntry]\r\n\"a\" = \"b\" = \"c\"\r\n\r\n", false},
      {"[LogEntry]\r\n\"a\" = \"b\"\r\n\r\nstray\r\n", false},
      {"LogEntry\r\n\"a\" = \"b\"\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLogEntry(c.text).has_value(), c.parses) << c.text;
}

TEST(LogEntryTest, IconsAndRows) {
  struct Case {
    const char* type;
    LogIcon icon;
  } cases[] = {{"SetTemporaryAcceptFile", LogIcon::kAllowed}, {"SetTemporaryAcceptRule", LogIcon::kAllowed},
               {"SetAcceptRule", LogIcon::kAllowed},          {"SetAcceptAll", LogIcon::kAllowed},
               {"SetTemporaryBlockFile", LogIcon::kRefusedForNow},
               {"SetTemporaryBlockRule", LogIcon::kRefusedForNow},
               {"Block", LogIcon::kRefused},                  {"SetBlockAll", LogIcon::kRefused},
               {"TerminateProcess", LogIcon::kRefused},       {"ErrorLog", LogIcon::kSystemError},
               {"Something", LogIcon::kRefusedForNow},        {"", LogIcon::kRefusedForNow}};
  for (const Case& c : cases) EXPECT_EQ(IconOf(c.type), c.icon) << c.type;

  // CheckFile uses backslashes and still yields "a.doc", since FileNameOf splits on either
  // separator.
  LogEntry block{{{"Date", "D"}, {"LogType", "Block"}, {"LogText", "T"}, {"ProcessFile", "/usr/bin/cp"},
                  {"CheckFile", "C:\\data\\a.doc"}, {"BlockedRuleTitle", "R"}}};
  std::array<std::string, 7> row = RowTexts(block);
  EXPECT_EQ(row, (std::array<std::string, 7>{"D", "T", "cp", "a.doc", "R", "/usr/bin/cp", "C:\\data\\a.doc"}));
  // The ProcessFile "/x" shows nowhere in an ErrorLog row.
  LogEntry error{{{"Date", "D"}, {"LogType", "ErrorLog"}, {"LogText", "E"}, {"ProcessFile", "/x"}}};
  EXPECT_EQ(RowTexts(error), (std::array<std::string, 7>{"D", "E", "", "", "<システムエラー>", "", ""}));
}

}  // namespace
}  // namespace tolvan::logview

namespace tolvan::logview {
namespace {

TEST_F(LogReaderTest, StretchWithoutAnyRecordIsPassedOverNotHeldWhole) {
  // More garbage than one entry may hold, between two records: both records still come,
  // and the reader never holds the whole stretch at once.
  std::string garbage = std::string(kMaxEntryBytes + 3 * kReadStep, 'g') + "\r\n";
  Write(testing::NumberedRecord(1) + garbage + testing::NumberedRecord(3));
  std::vector<std::string> records = All();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.front(), testing::NumberedRecord(3)) << "the newest comes whole";
  EXPECT_EQ(records.back().rfind(testing::NumberedRecord(1), 0), 0u) << "the oldest is still found";
  EXPECT_LT(records.back().size(), 8 * kReadStep) << "with only the rest of the stretch behind it";
  CLogManager manager(File());
  std::vector<LogEntry> page;
  // Record 1's trailing garbage is a non-empty line after its closing empty line, so ParseLogEntry
  // rejects it and only entry 3 is listed.
  EXPECT_EQ(manager.Read(page, 0, 50, nullptr), 1) << "the oldest carries damage and is passed over";
  EXPECT_EQ(page[0].Get("LogText"), "entry 3");
}

}  // namespace
}  // namespace tolvan::logview
