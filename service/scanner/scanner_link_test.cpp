// The driver link and the scanner threads against a stand-in of the filter's port.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include "service/scanner/fake_filter_port_testing.h"
#include "service/scanner/scanner_driver_manager.h"
#include "service/scanner/scanner_exception.h"
#include "service/scanner/scanner_thread_manager.h"
#include "service/scanner/scanner_thread_manager.h"

namespace tolvan {
namespace {

// Blocks group 1001, throws for group 1002 (a judging error) and 1003 (anything else),
// allows the rest.
class TableProcessor : public ScannerRequestProcessor {
 public:
  // calls_ points at the factory's counter, which every processor it creates shares.
  explicit TableProcessor(std::atomic<int>* calls) : calls_(calls) {}
  void Process(const ScanRequest& request, CScannerRequestReply& reply) override {
    ++*calls_;
    // Tests send group 1000 + i % 4, so i = 5 gives 1001, a cacheable block, and i = 4 gives 1000,
    // next group with no flags.
    switch (request.group_id) {
      case 1001:
        reply.ReplyRequest(VerdictBlock, ReplyCacheable);
        return;
      case 1002:
        // Both throws must leave the thread to answer allow, not cacheable, and to log the error.
        throw CScannerThreadException("プロセス情報の取得に失敗しました : 4d2\n");
      case 1003:
        throw std::runtime_error("broken");
      default:
        reply.ReplyRequest(VerdictNextGroup, 0);
    }
  }

 private:
  // It is atomic because each of the three scanner threads runs its own processor but increments
  // this one counter.
  std::atomic<int>* calls_;
};

class TableFactory : public ScannerRequestProcessorFactory {
 public:
  std::unique_ptr<ScannerRequestProcessor> CreateProcessor() override {
    return std::make_unique<TableProcessor>(&calls);
  }
  std::atomic<int> calls{0};
};

// Per start, the link may be reported lost at most once, so tests compare this count with 0 or 1.
class CountingMonitor : public ScannerLinkMonitor {
 public:
  void OnLinkLost(const std::string&) override { ++lost; }
  std::atomic<int> lost{0};
};

class ScannerLinkTest : public ::testing::Test {
 protected:
  // dir_ is declared before filter_, so the runtime directory exists before the port is built on
  // it.
  ScannerLinkTest() : filter_(dir_.path()) {
    FilterLinkOptions options;
    options.program = "/nonexistent/TolvanFilter";
    options.runtime_dir = dir_.path();
    driver_ = std::make_unique<CScannerDriverManager>(options);
  }
  // Threads stop before the handles close, so no thread still uses the link while it is torn down.
  ~ScannerLinkTest() override {
    threads_.StopAll();
    driver_->CloseHandles();
  }

  void StartAll() {
    // Three threads and six reads, the count that WaitCredits(6) waits to see held by the filter
    // again.
    driver_->Start(3, 6);
    threads_.Start(3, *driver_, factory_, &log_, &monitor_);
  }

  std::map<uint64_t, ScanReplyMessage> RepliesById(size_t count) {
    std::map<uint64_t, ScanReplyMessage> by_id;
    // Keyed by message id, so a duplicate reply shrinks the map and a size check catches it.
    for (const ScanReplyMessage& reply : filter_.Replies(count)) by_id[reply.header.message_id] = reply;
    return by_id;
  }

  testing::TempRuntimeDir dir_;
  testing::FakeFilterPort filter_;
  std::unique_ptr<CScannerDriverManager> driver_;
  CScannerThreadManager threads_;
  TableFactory factory_;
  testing::RecordingLogWriter log_;
  CountingMonitor monitor_;
};

TEST_F(ScannerLinkTest, RunningFilterCountsAsLoadedAndGetsSixReads) {
  // The port already listens in the runtime directory, so Start finds a running filter without the
  // program file.
  driver_->Start(3, 6);
  EXPECT_TRUE(driver_->loaded());
  EXPECT_TRUE(filter_.WaitCredits(6));
  DriverCommandAnswer answer;
  DriverCommand command{};
  // A bare version command: header only, with a 4-byte answer holding kDriverVersion.
  command.size = kDriverCommandHeaderSize;
  command.code = CmdGetVersion;
  ASSERT_EQ(driver_->SendCommand(command, &answer), 0);
  EXPECT_EQ(answer.returned_bytes, 4u);
  EXPECT_EQ(answer.result, kDriverVersion);
}

TEST_F(ScannerLinkTest, EveryRequestGetsExactlyOneReply) {
  StartAll();
  // Groups 1000..1003 in turn: next group, block, and two kinds of judging error.
  const int count = 40;
  // The 40 requests cover each group ten times: i % 4 of 1 blocks, 2 and 3 throw, and 0 goes to
  // the next group.
  for (int i = 1; i <= count; ++i) {
    ASSERT_TRUE(filter_.Send(testing::MakeRequest(i, 1000 + i % 4)));
  }
  const std::vector<ScanReplyMessage> replies = filter_.Replies(count);
  ASSERT_EQ(replies.size(), static_cast<size_t>(count));
  std::map<uint64_t, ScanReplyMessage> by_id;
  for (const ScanReplyMessage& reply : replies) by_id[reply.header.message_id] = reply;
  // 40 distinct ids among 40 replies proves that no request was answered twice and none was
  // missed.
  ASSERT_EQ(by_id.size(), static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    SCOPED_TRACE(i);
    const ScanReply& reply = by_id[i].reply;
    EXPECT_EQ(reply.size, kScanReplySize);
    switch (i % 4) {
      case 0:
        EXPECT_EQ(reply.verdict, VerdictNextGroup);
        break;
      case 1:
        EXPECT_EQ(reply.verdict, VerdictBlock);
        EXPECT_EQ(reply.flags, ReplyCacheable);
        break;
      default:  // judging failed: allowed, not cacheable
        EXPECT_EQ(reply.verdict, VerdictAllow);
        EXPECT_EQ(reply.flags, 0u);
    }
  }
  // Every read is back with the filter, and the failures were logged.
  EXPECT_TRUE(filter_.WaitCredits(6));
  // Groups 1002 and 1003 each fail ten times, which makes 20 logged errors.
  EXPECT_EQ(log_.errors().size(), static_cast<size_t>(count / 2));
  for (const std::string& e : log_.errors()) {
    // Only the generic failures are checked for the allowed-after-error prefix followed by the
    // request id.
    if (e.find("broken") == std::string::npos) continue;
    EXPECT_EQ(e.rfind(std::string(kTextRequestAllowedAfterError) + " : 要求 ID ", 0), 0u) << e;
  }
  EXPECT_EQ(monitor_.lost, 0);
}

TEST_F(ScannerLinkTest, MalformedRequestsAreAllowedUnjudgedAndLogged) {
  StartAll();
  struct Case {
    const char* name;
    std::function<void(ScanRequestMessage*)> spoil;
  };
  // Each case breaks one field of an otherwise valid request.
  const Case cases[] = {
      {"size", [](ScanRequestMessage* m) { m->request.size = 4000; }},
      {"path length", [](ScanRequestMessage* m) { m->request.path_length = kMaxPathUnits + 1; }},
      {"data length", [](ScanRequestMessage* m) { m->request.data_length = kMaxDataBytes + 1; }},
      {"event type", [](ScanRequestMessage* m) { m->request.event_type = 3; }},
  };
  // The spoiled requests get ids 101 to 104, and the short one gets 105.
  uint64_t id = 100;
  for (const Case& c : cases) {
    ScanRequestMessage message = testing::MakeRequest(++id, 1000);
    c.spoil(&message);
    ASSERT_TRUE(filter_.Send(message)) << c.name;
  }
  // Too short by one byte, but with its header: still answered.
  ScanRequestMessage short_message = testing::MakeRequest(++id, 1000);
  // One byte short but with its header intact: rejected unjudged, yet still answered allow.
  ASSERT_TRUE(filter_.SendRaw(&short_message, sizeof(short_message) - 1));
  // No header at all: nothing to answer, but the read comes back.
  ASSERT_TRUE(filter_.SendRaw(&short_message, 8));

  // Four spoiled requests plus the short one make 5 replies; the headerless one gives none.
  std::map<uint64_t, ScanReplyMessage> by_id = RepliesById(5);
  ASSERT_EQ(by_id.size(), 5u);
  for (const auto& [message_id, reply] : by_id) {
    EXPECT_EQ(reply.reply.verdict, VerdictAllow) << message_id;
  }
  // Zero calls proves that no malformed request reached the judge.
  EXPECT_EQ(factory_.calls, 0);
  EXPECT_TRUE(filter_.WaitCredits(6));
  // A message without a header gives its read back before its error is written.
  for (int i = 0; i < 200 && log_.errors().size() < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<std::string> errors = log_.errors();
  ASSERT_EQ(errors.size(), 6u);
  for (const Case& c : cases) {
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
      return e.find(c.name) != std::string::npos;
    })) << c.name;
  }
  // In the event log's own language, the details after it.
  for (const std::string& e : errors) {
    EXPECT_EQ(e.rfind(std::string(kTextInvalidRequestAllowed) + " : ", 0), 0u) << e;
  }
}

TEST_F(ScannerLinkTest, RequestThatTakesNoReplyStillGivesItsReadBack) {
  StartAll();
  ScanRequestMessage message = testing::MakeRequest(7, 1000);
  // A reply length of 0 means the filter expects no answer to request 7.
  message.header.reply_length = 0;
  ASSERT_TRUE(filter_.Send(message));
  ASSERT_TRUE(filter_.Send(testing::MakeRequest(8, 1000)));
  // Request 8 went after 7, so once its one reply and all six reads are back, 7 has given its read
  // back with no reply.
  std::map<uint64_t, ScanReplyMessage> by_id = RepliesById(1);
  EXPECT_TRUE(filter_.WaitCredits(6));
  EXPECT_EQ(by_id.count(7), 0u);
  EXPECT_EQ(by_id.count(8), 1u);
}

TEST_F(ScannerLinkTest, SecondRequestWithoutReplyFailsAtOnce) {
  driver_->Start(3, 6);
  std::unique_ptr<CScannerDriverRequestReceiver> receiver = driver_->CreateReceiver();
  ASSERT_TRUE(filter_.Send(testing::MakeRequest(1, 1000)));
  ScanRequest request;
  std::string invalid;
  // A received path is terminated right after path_length.
  ASSERT_EQ(receiver->GetNewRequest(&request, &invalid), 0);
  EXPECT_TRUE(invalid.empty());
  EXPECT_EQ(request.path[request.path_length], u'\0');
  // A receiver holds one request at a time, so a second fetch before the reply fails.
  EXPECT_EQ(receiver->GetNewRequest(&request, &invalid), -1);
  EXPECT_EQ(receiver->ReplyRequest(VerdictBlock, 0), 0);
  // The first reply releases the held request, so a second reply has nothing to answer.
  EXPECT_EQ(receiver->ReplyRequest(VerdictBlock, 0), -1);  // nothing held any more
  EXPECT_EQ(filter_.Replies(1).size(), 1u);
}

TEST_F(ScannerLinkTest, LostFilterIsReportedOnceAndStopEndsAllThreads) {
  StartAll();
  ASSERT_TRUE(filter_.WaitCredits(6));
  // Losing the service side must reach the monitor from a scanner thread without any stop call.
  filter_.DropService();
  for (int i = 0; i < 200 && monitor_.lost == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(monitor_.lost, 1);
  // Stopping after the loss must not report it again and must leave no threads.
  threads_.StopAll();
  EXPECT_EQ(threads_.size(), 0u);
  EXPECT_EQ(monitor_.lost, 1);
}

TEST_F(ScannerLinkTest, OrderlyStopReportsNothingAndUnloads) {
  StartAll();
  ASSERT_TRUE(filter_.WaitCredits(6));
  // Stopping in the order threads, handles, then unload makes no loss report and logs no error.
  threads_.StopAll();
  driver_->CloseHandles();
  EXPECT_EQ(driver_->Unload(), 0) << driver_->error();
  EXPECT_TRUE(filter_.unloaded());
  EXPECT_FALSE(driver_->loaded());
  EXPECT_EQ(monitor_.lost, 0);
  EXPECT_TRUE(log_.errors().empty());
}

TEST(ScannerDriverManager, FailuresNameWhatFailed) {
  testing::TempRuntimeDir dir;
  FilterLinkOptions options;
  options.program = dir.path() + "TolvanFilter";  // not there
  options.runtime_dir = dir.path();
  // The short start timeout makes a missing program fail fast.
  options.start_timeout_ms = 200;
  CScannerDriverManager driver(options);
  try {
    driver.Start(3, 6);
    FAIL() << "started without a filter";
  } catch (const CScannerException& e) {
    // The exception carries only the fixed text and module, while the program path appears in
    // error().
    EXPECT_STREQ(e.what(), kTextDriverLoadFailed);
    EXPECT_EQ(e.module(), kModuleDriverManager);
  }
  EXPECT_NE(driver.error().find(options.program), std::string::npos) << driver.error();
  EXPECT_FALSE(driver.loaded());
}

}  // namespace
}  // namespace tolvan
