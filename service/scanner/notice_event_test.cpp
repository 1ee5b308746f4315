/*
 * Tests decoding and record writing against byte buffers built the way the filter sends them.
 * NoticeBytes fills a zeroed ScanRequest, As lets a case alter one field in place, and CaptureLog
 * keeps each Log call's type, text and details keys. The cases cover each change kind, an empty
 * program, malformed and limit-sized notices, and the dropped-count record.
 */
#include "service/scanner/notice_event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "common/workspace_access.h"
#include "driver/core/port_messages.h"
#include "service/log/log_record.h"

namespace tolvan {
namespace {

// Keeps every entry as its type, text and details keys in order.
struct Entry {
  std::string type;
  std::string text;
  // Filled from the details passed to Log, in the order the assertions below expect the writer to
  // have set them.
  CKeyDataArray keys;
};

// Only Log calls are kept; ReportEvent and ErrorLog do nothing, so entries counts records alone.
class CaptureLog : public CLogWriter {
 public:
  void Log(std::string_view type, std::string_view text, const CWorkspaceAccess& details) override {
    Entry e{std::string(type), std::string(text), {}};
    details.GetKeys(e.keys);
    entries.push_back(std::move(e));
  }
  void ReportEvent(uint32_t, std::string_view, int) override {}
  void ErrorLog(std::string_view, std::string_view, int) override {}
  std::vector<Entry> entries;
};

// A notice as TolvanFilter sends it.
std::vector<uint8_t> NoticeBytes(uint32_t kind, uint32_t pid, std::u16string_view path,
                                 std::u16string_view program) {
  auto r = std::make_unique<ScanRequest>();
  // Zeroing first makes every field and byte the helper does not set predictable, so a decode
  // result depends only on what a case chose.
  std::memset(r.get(), 0, sizeof(ScanRequest));
  r->size = kScanRequestSize;
  r->event_type = EventNotice;
  r->access_flags = kind;
  r->process_id = pid;
  // The copies are in bytes, two per UTF-16 unit, while path_length is stored in units and
  // data_length in bytes, matching what the decoder checks.
  std::memcpy(r->path, path.data(), path.size() * 2);
  r->path_length = static_cast<uint16_t>(path.size());
  std::memcpy(r->data, program.data(), program.size() * 2);
  r->data_length = static_cast<uint32_t>(program.size() * 2);
  // The buffer is exactly sizeof(ScanRequest), the only payload size DecodeFilterNotice accepts.
  std::vector<uint8_t> bytes(sizeof(ScanRequest));
  std::memcpy(bytes.data(), r.get(), sizeof(ScanRequest));
  return bytes;
}

// Lets a spoil case change one header field of an otherwise valid buffer after it is built.
ScanRequest* As(std::vector<uint8_t>& bytes) { return reinterpret_cast<ScanRequest*>(bytes.data()); }

TEST(NoticeEvent, DecodesEachKindOfChangeIntoItsRecord) {
  struct Case {
    uint32_t kind;
    std::string_view change;
    std::string_view text;
  } cases[] = {
      {NoticeDeleted, "Deleted", "protected file deleted"},
      {NoticeTruncated, "Truncated", "protected file truncated"},
      {NoticeAttributes, "AttributesChanged", "protected file attributes or owner changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The path mixes non-ASCII text, double quotes and '=' to exercise both the UTF-8 conversion
    // and the escaping in the formatted record.
    std::vector<uint8_t> bytes = NoticeBytes(c.kind, 4242, u"/srv/機密/plan \"q\"=1.txt", u"/usr/bin/rm");
    FilterNotice notice;
    ASSERT_EQ(DecodeFilterNotice(bytes, &notice), 0);
    EXPECT_EQ(notice.kind, c.kind);
    EXPECT_EQ(notice.pid, 4242u);
    EXPECT_EQ(notice.path, "/srv/機密/plan \"q\"=1.txt");
    EXPECT_EQ(notice.program, "/usr/bin/rm");

    CaptureLog log;
    WriteNoticeEvent(log, notice);
    ASSERT_EQ(log.entries.size(), 1u);
    const Entry& e = log.entries[0];
    EXPECT_EQ(e.type, "ProtectedFileChange");
    EXPECT_EQ(e.text, c.text);
    // Exactly four details keys are expected, in the order WriteNoticeEvent sets them; the pid
    // arrives as the decimal text "4242".
    ASSERT_EQ(e.keys.size(), 4u);
    EXPECT_EQ(e.keys[0].name, kLogKeyCheckFile);
    EXPECT_EQ(e.keys[0].value, "/srv/機密/plan \"q\"=1.txt");
    EXPECT_EQ(e.keys[1].name, kLogKeyProcessFile);
    EXPECT_EQ(e.keys[1].value, "/usr/bin/rm");
    EXPECT_EQ(e.keys[2].name, kLogKeyProcessPID);
    EXPECT_EQ(e.keys[2].value, "4242");
    EXPECT_EQ(e.keys[3].name, "Change");
    EXPECT_EQ(e.keys[3].value, c.change);
    // The record's bytes: a file name with quotes and '=' cannot forge a key line.
    const std::string record = FormatLogRecord(e.keys);
    // The test expects each '"' in the value written as &dc; and each '=' as &eq;, so only the
    // real key line carries the quote and equals sign pattern.
    EXPECT_NE(record.find("\"CheckFile\" = \"/srv/機密/plan &dc;q&dc;&eq;1.txt\"\r\n"),
              std::string::npos)
        << record;
  }
}

// An empty program gives data_length 0, which the decoder accepts as an empty string rather than
// refusing.
TEST(NoticeEvent, AnUnknownProgramLeavesProcessFileEmpty) {
  std::vector<uint8_t> bytes = NoticeBytes(NoticeDeleted, 7, u"/srv/a", u"");
  FilterNotice notice;
  ASSERT_EQ(DecodeFilterNotice(bytes, &notice), 0);
  EXPECT_EQ(notice.program, "");
}

TEST(NoticeEvent, RefusesMalformedNotices) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<uint8_t>&);
  } cases[] = {
      {"short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"long", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"size field", [](std::vector<uint8_t>& b) { As(b)->size = 4; }},
      {"a file request", [](std::vector<uint8_t>& b) { As(b)->event_type = EventFile; }},
      {"a registry request", [](std::vector<uint8_t>& b) { As(b)->event_type = EventRegistry; }},
      {"kind 0", [](std::vector<uint8_t>& b) { As(b)->access_flags = 0; }},
      {"kind 4", [](std::vector<uint8_t>& b) { As(b)->access_flags = 4; }},
      {"no path", [](std::vector<uint8_t>& b) { As(b)->path_length = 0; }},
      {"path too long", [](std::vector<uint8_t>& b) { As(b)->path_length = kMaxPathUnits + 1; }},
      {"data too long", [](std::vector<uint8_t>& b) { As(b)->data_length = kMaxDataBytes + 2; }},
      {"odd data", [](std::vector<uint8_t>& b) { As(b)->data_length = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a valid notice, so the -1 can only come from the one field or length
    // its spoil changes.
    std::vector<uint8_t> bytes = NoticeBytes(NoticeDeleted, 1, u"/srv/a", u"/bin/rm");
    c.spoil(bytes);
    FilterNotice notice;
    EXPECT_EQ(DecodeFilterNotice(bytes, &notice), -1);
  }
  // The longest path and program the port carries decode whole.
  std::u16string path(kMaxPathUnits, u'p');
  std::u16string program(kMaxDataBytes / 2, u'x');
  std::vector<uint8_t> bytes = NoticeBytes(NoticeTruncated, 1, path, program);
  FilterNotice notice;
  ASSERT_EQ(DecodeFilterNotice(bytes, &notice), 0);
  // ASCII text converts one unit to one UTF-8 byte, so the string sizes equal the unit counts.
  EXPECT_EQ(notice.path.size(), kMaxPathUnits);
  EXPECT_EQ(notice.program.size(), kMaxDataBytes / 2);
}

TEST(NoticeEvent, TheDroppedCountIsOneRecord) {
  CaptureLog log;
  // The same count must appear both in the text and, as a decimal string, in the single
  // DroppedNotices key.
  WriteDroppedNoticesEvent(log, 1234);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].type, "ProtectedFileChange");
  EXPECT_EQ(log.entries[0].text, "protected file changes not recorded: 1234 (too many in a short time)");
  ASSERT_EQ(log.entries[0].keys.size(), 1u);
  EXPECT_EQ(log.entries[0].keys[0].name, "DroppedNotices");
  EXPECT_EQ(log.entries[0].keys[0].value, "1234");
}

}  // namespace
}  // namespace tolvan
