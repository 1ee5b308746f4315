#include "driver/filter/filter_engine.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "driver/filter/testing/fake_rule_book.h"

namespace tolvan {
namespace {

using testing::FakeRuleBook;

class FilterEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    book_.records = {{1000, u"/SECRET/", OpAsk},
                     {1001, u"/SECRET/", OpBlock},
                     {1002, u"/ASKORBLOCK/", OpAskOrBlock},
                     {1003, u"/DENY/", OpBlock},
                     {1004, u"/OPEN/", OpAllow}};
    engine_.OnServiceConnected(4242);
    Command(CmdEnableScan);
  }

  uint32_t Command(uint32_t code) {
    DriverCommand c{};
    c.size = kDriverCommandHeaderSize;
    c.code = code;
    return engine_.ExecuteCommand(c, kDriverCommandHeaderSize);
  }

  // Begins an access to `path`; returns 0 allowed, 1 blocked, -1 waiting.
  int Access(const std::u16string& path, uint32_t pid = 77, uint64_t ticket = 1) {
    auto request = std::make_unique<ScanRequest>();
    std::memset(request.get(), 0, sizeof(ScanRequest));
    request->event_type = EventFile;
    request->process_id = pid;
    request->path_length = static_cast<uint16_t>(path.size());
    std::memcpy(request->path, path.data(), path.size() * 2);
    bool block = false;
    if (!engine_.Begin(ticket, request.get(), {pid, 5}, now_, &block)) return -1;
    return block ? 1 : 0;
  }

  ScanRequestMessage Send() {
    ScanRequestMessage m{};
    EXPECT_TRUE(engine_.TakeNextToSend(&m));
    return m;
  }

  void Reply(const ScanRequestMessage& m, uint32_t verdict, uint32_t flags = 0,
             uint32_t bytes = kScanReplyMessageSize) {
    ScanReplyMessage r{};
    r.header.message_id = m.header.message_id;
    r.reply = {kScanReplySize, verdict, flags, 0};
    engine_.OnReply(r, bytes, now_, &done_);
  }

  FakeRuleBook book_;
  FilterEngine engine_{&book_};
  std::vector<Decision> done_;
  int64_t now_ = 1000;
};

TEST_F(FilterEngineTest, TableDecidesWithoutTheService) {
  EXPECT_EQ(Access(u"/DENY/a"), 1);
  EXPECT_EQ(Access(u"/OPEN/a"), 0);
  EXPECT_EQ(Access(u"/elsewhere"), 0);
  EXPECT_FALSE(engine_.HasQueued());
  Command(CmdDisableScan);
  EXPECT_EQ(Access(u"/DENY/a"), 0);  // scanning off: everything passes
}

TEST_F(FilterEngineTest, ServiceVerdictsAndTheGroupWalk) {
  struct Case {
    uint32_t verdict;
    int expected;  // after the first reply: 0 allow, 1 block
  } cases[] = {{VerdictAllow, 0}, {VerdictBlock, 1}, {VerdictNextGroup, 1}, {7, 0}};
  for (const Case& c : cases) {
    done_.clear();
    ASSERT_EQ(Access(u"/SECRET/x", 77, 9), -1);
    ScanRequestMessage m = Send();
    EXPECT_EQ(m.request.group_id, 1000u);
    EXPECT_EQ(m.request.flags, FlagRequest);
    EXPECT_NE(m.request.id, 0u);
    EXPECT_EQ(m.header.reply_length, kScanReplyMessageSize);
    Reply(m, c.verdict);
    ASSERT_EQ(done_.size(), 1u) << c.verdict;
    EXPECT_EQ(done_[0].ticket, 9u);
    EXPECT_EQ(done_[0].block, c.expected == 1) << c.verdict;  // next group: 1001 blocks
  }
  EXPECT_EQ(engine_.outstanding(), 0u);
}

TEST_F(FilterEngineTest, PendingWaitsWithoutLimitThenTheVerdictStands) {
  ASSERT_EQ(Access(u"/SECRET/x"), -1);
  ScanRequestMessage first = Send();
  Reply(first, VerdictPending);
  EXPECT_TRUE(done_.empty());
  ScanRequestMessage again = Send();
  EXPECT_EQ(again.request.id, first.request.id);
  EXPECT_EQ(again.request.flags, FlagRequest | FlagNoTimeout);
  EXPECT_NE(again.header.message_id, first.header.message_id);
  now_ += 60'000;
  engine_.OnTimer(now_, &done_);
  EXPECT_TRUE(done_.empty());
  Reply(first, VerdictAllow);  // a reply to the old send is not the answer
  EXPECT_TRUE(done_.empty());
  Reply(again, VerdictBlock);
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_TRUE(done_[0].block);
}

TEST_F(FilterEngineTest, SilentServiceTimesOutAndTheAccessProceeds) {
  ASSERT_EQ(Access(u"/SECRET/x", 77, 1), -1);
  ASSERT_EQ(Access(u"/SECRET/y", 77, 2), -1);  // never sent: no posted read
  ScanRequestMessage m = Send();
  EXPECT_EQ(engine_.NextDeadline(), now_ + kServiceTimeoutMs);
  engine_.OnTimer(now_ + kServiceTimeoutMs - 1, &done_);
  EXPECT_TRUE(done_.empty());
  engine_.OnTimer(now_ + kServiceTimeoutMs, &done_);
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_FALSE(done_[0].block);
  EXPECT_FALSE(done_[1].block);
  EXPECT_EQ(engine_.counters().timeouts, 2u);
  Reply(m, VerdictBlock);  // late: ignored
  EXPECT_EQ(done_.size(), 2u);
  EXPECT_EQ(engine_.NextDeadline(), -1);
}

TEST_F(FilterEngineTest, DisconnectDecidesOutstandingRequestsByTheNoServiceRules) {
  ASSERT_EQ(Access(u"/SECRET/x", 77, 1), -1);       // ask: next group 1001 blocks
  ASSERT_EQ(Access(u"/ASKORBLOCK/x", 77, 2), -1);   // ask-or-block: blocks
  Reply(Send(), VerdictPending);
  Send();
  engine_.OnServiceDisconnected(&done_);
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_TRUE(done_[0].block);
  EXPECT_TRUE(done_[1].block);
  EXPECT_EQ(engine_.outstanding(), 0u);
  EXPECT_EQ(engine_.service_pid(), 0u);
  // Without a service: ask groups pass over, ask-or-block blocks, at once.
  book_.records = {{1000, u"/ASK/", OpAsk}, {1002, u"/ASKORBLOCK/", OpAskOrBlock}};
  EXPECT_EQ(Access(u"/ASK/x"), 0);
  EXPECT_EQ(Access(u"/ASKORBLOCK/x"), 1);
}

TEST_F(FilterEngineTest, OnlyCacheableBlockAndNextGroupAreRemembered) {
  struct Case {
    uint32_t verdict;
    bool remembered;
  } cases[] = {{VerdictBlock, true}, {VerdictNextGroup, true}, {VerdictAllow, false},
               {VerdictPending, false}};
  uint32_t pid = 100;
  for (const Case& c : cases) {
    ++pid;
    done_.clear();
    ASSERT_EQ(Access(u"/ASKORBLOCK/x", pid), -1);
    Reply(Send(), c.verdict, ReplyCacheable);
    if (c.verdict == VerdictPending) Reply(Send(), VerdictAllow);
    int second = Access(u"/ASKORBLOCK/x", pid);
    EXPECT_EQ(second != -1, c.remembered) << c.verdict;
    if (second == -1) Reply(Send(), VerdictAllow);
  }
  book_.ForgetProcess(101);
  EXPECT_EQ(Access(u"/ASKORBLOCK/x", 101), -1);
}

TEST_F(FilterEngineTest, MalformedReplyOrFailedSendAllows) {
  ASSERT_EQ(Access(u"/SECRET/x", 77, 1), -1);
  ScanRequestMessage m = Send();
  Reply(m, VerdictBlock, 0, kScanReplyMessageSize - 4);
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_FALSE(done_[0].block);
  ASSERT_EQ(Access(u"/SECRET/x", 77, 2), -1);
  engine_.OnSendFailed(Send().header.message_id, &done_);
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_FALSE(done_[1].block);
}

TEST_F(FilterEngineTest, RequestIdsAreUniqueAmongOutstandingRequests) {
  std::vector<uint32_t> ids;
  for (uint64_t t = 1; t <= 50; ++t) {
    ASSERT_EQ(Access(u"/SECRET/x", 77, t), -1);
    ids.push_back(Send().request.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_NE(ids.front(), 0u);
}

TEST_F(FilterEngineTest, CommandsAndTheirResults) {
  struct Case {
    uint32_t code;
    uint32_t size;
    uint32_t bytes;
    uint32_t result;
  } cases[] = {
      {CmdGetVersion, 8, 8, kDriverVersion},
      {CmdUnloadProtectOn, 8, 8, kStatusSuccess},
      {CmdUnloadProtectOff, 8, 8, kStatusSuccess},
      {CmdEnableScan, 8, 8, kStatusSuccess},
      {CmdDisableScan, 8, 8, kStatusSuccess},
      {CmdClearRules, 8, 8, kStatusSuccess},
      {CmdAddRule, kAddRuleCommandSize, kAddRuleCommandSize, kStatusSuccess},
      {CmdAddRule, 8, 8, kStatusUnsuccessful},                          // no record
      {CmdAddRule, kAddRuleCommandSize, 2000, kStatusUnsuccessful},     // short
      {CmdEnableScan, 12, 8, kStatusUnsuccessful},                      // Size lies
      {CmdEnableScan, kAddRuleCommandSize, kAddRuleCommandSize, kStatusUnsuccessful},
      {4242, 8, 8, kStatusUnsuccessful},
      {CmdGetVersion, 8, 4, kStatusUnsuccessful},
  };
  auto command = std::make_unique<DriverCommand>();
  for (const Case& c : cases) {
    std::memset(command.get(), 0, sizeof(DriverCommand));
    command->size = c.size;
    command->code = c.code;
    command->record.size = kDriverRuleRecordSize;
    EXPECT_EQ(engine_.ExecuteCommand(*command, c.bytes), c.result) << c.code << "/" << c.bytes;
  }
  EXPECT_EQ(book_.added.size(), 1u);
  EXPECT_EQ(book_.clears, 1);
  EXPECT_FALSE(engine_.scanning());
}

TEST_F(FilterEngineTest, UnloadIsRefusedWhileConnectedOrProtected) {
  EXPECT_FALSE(engine_.MayUnload(false));
  EXPECT_TRUE(engine_.MayUnload(true));
  engine_.OnServiceDisconnected(&done_);
  EXPECT_TRUE(engine_.MayUnload(false));
  Command(CmdUnloadProtectOn);
  EXPECT_FALSE(engine_.MayUnload(false));
  EXPECT_TRUE(engine_.MayUnload(true));
  Command(CmdUnloadProtectOff);
  EXPECT_TRUE(engine_.MayUnload(false));
}

TEST_F(FilterEngineTest, ConnectingSwitchesScanningOff) {
  EXPECT_TRUE(engine_.scanning());
  engine_.OnServiceConnected(99);
  EXPECT_FALSE(engine_.scanning());
  EXPECT_EQ(engine_.service_pid(), 99u);
}

}  // namespace
}  // namespace tolvan
