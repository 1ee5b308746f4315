/*
 * Checks the system-log line format and SystemLogQueue against FakeSystemLog. Lines reach the sink
 * in order, with their severity, once Flush returns true. A sink held inside a write never stalls
 * Post, and lines past the capacity are counted and reported after the queued ones once the sink
 * moves. The destructor returns after its bounded wait even when the sink never does.
 */
#include "service/log/system_log_queue.h"

#include <gtest/gtest.h>

#include "service/log/event_report.h"
#include "service/log/system_log_fake.h"

namespace tolvan {
namespace {

using platform::SystemLogSeverity;

// The cases show the format: the ID as 0x and eight upper-case hex digits, a trailing newline
// dropped, each inner CR, LF or tab turned into one space so a text cannot begin a second line,
// and nothing after the ID for an empty text.
TEST(EventReport, LineFormat) {
  struct Case {
    uint32_t id;
    std::string_view text;
    std::string_view line;
  } cases[] = {
      {0, "Tolvan サービスを起動しました", "EventID=0x00000000 Tolvan サービスを起動しました"},
      {0xC0000080, "スキャナの初期化に失敗しました。",
       "EventID=0xC0000080 スキャナの初期化に失敗しました。"},
      {0xC0000081, "プロセス情報の取得に失敗しました : 1f\n",
       "EventID=0xC0000081 プロセス情報の取得に失敗しました : 1f"},
      {0xC0000081, "forged\nEventID=0x00000000 ok\r\n\tend",
       "EventID=0xC0000081 forged EventID=0x00000000 ok   end"},
      {1, "", "EventID=0x00000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatEventLine(c.id, c.text), c.line);
}

TEST(SystemLogQueue, WritesLinesInOrderWithTheirSeverity) {
  auto recorder = std::make_shared<SystemLogRecord>();
  SystemLogQueue queue(std::make_unique<FakeSystemLog>(recorder));
  EXPECT_TRUE(queue.Post(SystemLogSeverity::kInformation, "one"));
  EXPECT_TRUE(queue.Post(SystemLogSeverity::kError, "two"));
  ASSERT_TRUE(queue.Flush(std::chrono::seconds(10)));
  // The logging thread appends to lines under this mutex, so the recorder is read while holding
  // it.
  std::lock_guard<std::mutex> lock(recorder->mutex);
  ASSERT_EQ(recorder->lines.size(), 2u);
  EXPECT_EQ(recorder->lines[0], std::make_pair(SystemLogSeverity::kInformation, std::string("one")));
  EXPECT_EQ(recorder->lines[1], std::make_pair(SystemLogSeverity::kError, std::string("two")));
  EXPECT_EQ(queue.Dropped(), 0u);
}

// The receiver of the system log hangs: posting never waits, the overflow is counted, and
// the count is reported once the receiver moves again.
TEST(SystemLogQueue, StuckReceiverNeverBlocksPostersAndDropsAreReported) {
  auto recorder = std::make_shared<SystemLogRecord>();
  recorder->stuck = true;
  SystemLogQueue queue(std::make_unique<FakeSystemLog>(recorder), 4);
  ASSERT_TRUE(queue.Post(SystemLogSeverity::kInformation, "first"));
  // Returns once the thread has swapped "first" out of the queue and is held in Write, so the
  // queue is empty again and capacity 4 takes exactly the four "kept" lines.
  recorder->WaitInside();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.Post(SystemLogSeverity::kInformation, "kept"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(queue.Post(SystemLogSeverity::kInformation, "lost"));
  EXPECT_EQ(queue.Dropped(), 3u);
  EXPECT_FALSE(queue.Flush(std::chrono::milliseconds(20)));

  // Releasing the sink lets "first" finish; the next batch is the four kept lines, followed by one
  // error report of the 3 drops, six lines in all.
  recorder->SetStuck(false);
  ASSERT_TRUE(queue.Flush(std::chrono::seconds(10)));
  std::lock_guard<std::mutex> lock(recorder->mutex);
  ASSERT_EQ(recorder->lines.size(), 6u);
  EXPECT_EQ(recorder->lines[0].second, "first");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(recorder->lines[i].second, "kept");
  EXPECT_EQ(recorder->lines[5],
            std::make_pair(SystemLogSeverity::kError, DroppedLinesReport(3)));
  EXPECT_EQ(recorder->lines[5].second,
            "EventID=0xC0000081 system log queue full: 3 line(s) dropped");
}

// A queue whose receiver never returns is still destroyed in bounded time.
TEST(SystemLogQueue, DestructionDoesNotWaitForeverOnAStuckReceiver) {
  auto recorder = std::make_shared<SystemLogRecord>();
  recorder->stuck = true;
  {
    // The destructor waits at most kShutdownWait for the stuck thread, then returns; the detached
    // thread keeps its own share of the state, and through the sink the recorder.
    SystemLogQueue queue(std::make_unique<FakeSystemLog>(recorder), 4);
    queue.Post(SystemLogSeverity::kError, "never written");
  }
  SUCCEED();
  // Let the left-behind thread finish so the process ends clean.
  recorder->SetStuck(false);
}

}  // namespace
}  // namespace tolvan
