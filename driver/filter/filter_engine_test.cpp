#include "driver/filter/filter_engine.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "driver/core/port_codec.h"
#include "driver/core/record_fixtures.h"

namespace tolvan {
namespace {

class FilterEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The walk meets records in upload order reversed: upload the last group first.
    Upload({fixtures::PathRecord(1004, u"/OPEN/*", OpAllow, OpSkipGroup),
            fixtures::PathRecord(1003, u"/DENY/*", OpBlock, OpSkipGroup),
            fixtures::PathRecord(1002, u"/ASKORBLOCK/*", OpAskOrBlock, OpSkipGroup),
            fixtures::PathRecord(1001, u"/SECRET/*", OpBlock, OpSkipGroup),
            fixtures::PathRecord(1000, u"/SECRET/*", OpAsk, OpSkipGroup)});
    engine_.OnServiceConnected(4242, now_);
    Command(CmdEnableScan);
  }

  uint32_t Command(uint32_t code) {
    return core_.ExecuteCommand(CommandBytes(MakeCommand(code)));
  }
  void Upload(std::initializer_list<DriverRuleRecord> records) {
    Command(CmdClearRules);
    for (const DriverRuleRecord& r : records)
      ASSERT_EQ(core_.ExecuteCommand(CommandBytes(MakeAddRuleCommand(r))), kStatusSuccess);
    Command(CmdEnableScan);
  }

  // Fills the next request buffer with a write to `path` by `pid`.
  void Fill(const std::u16string& path, uint32_t pid) {
    ScanRequest* request = engine_.NextRequest();
    std::memset(request, 0, sizeof(ScanRequest));
    request->event_type = EventFile;
    request->process_id = pid;
    request->access_flags = AccessWrite;
    request->path_length = static_cast<uint16_t>(path.size());
    std::memcpy(request->path, path.data(), path.size() * 2);
  }

  // Begins an access to `path`; returns 0 allowed, 1 blocked, -1 waiting.
  int Access(const std::u16string& path, uint32_t pid = 77, uint64_t ticket = 1) {
    Fill(path, pid);
    bool block = false;
    if (!engine_.Begin(ticket, 5, now_, &block)) return -1;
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

  FilterCore core_;
  FilterEngine engine_{&core_};
  std::vector<Decided> done_;
  int64_t now_ = 1000;
};

TEST_F(FilterEngineTest, TableDecidesWithoutTheService) {
  EXPECT_EQ(Access(u"/deny/a"), 1);  // paths compare as if upper-cased
  EXPECT_EQ(Access(u"/open/a"), 0);
  EXPECT_EQ(Access(u"/elsewhere"), 0);
  EXPECT_FALSE(engine_.HasQueued());
  Command(CmdDisableScan);
  EXPECT_EQ(Access(u"/deny/a"), 0);  // scanning off: everything passes
}

TEST_F(FilterEngineTest, ServiceVerdictsAndTheGroupWalk) {
  struct Case {
    uint32_t verdict;
    bool block;
  } cases[] = {{VerdictAllow, false}, {VerdictBlock, true}, {VerdictNextGroup, true}, {7, false}};
  for (const Case& c : cases) {
    done_.clear();
    ASSERT_EQ(Access(u"/secret/x", 77, 9), -1);
    ScanRequestMessage m = Send();
    EXPECT_EQ(m.request.group_id, 1000u);
    EXPECT_EQ(m.request.flags, FlagRequest);
    EXPECT_NE(m.request.id, 0u);
    EXPECT_EQ(m.header.reply_length, kScanReplyMessageSize);
    Reply(m, c.verdict);
    ASSERT_EQ(done_.size(), 1u) << c.verdict;
    EXPECT_EQ(done_[0].ticket, 9u);
    EXPECT_EQ(done_[0].block, c.block) << c.verdict;  // next group: 1001 blocks
  }
  EXPECT_EQ(engine_.outstanding(), 0u);
}

TEST_F(FilterEngineTest, PendingWaitsWithoutLimitThenTheVerdictStands) {
  ASSERT_EQ(Access(u"/secret/x"), -1);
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

TEST_F(FilterEngineTest, AMissedDeadlineTakesTheRecordsNoServiceVerdict) {
  // Sent or still queued for a posted read, a request whose 500 ms pass is decided as if no
  // service were connected: never a plain allow.
  struct Case {
    const char16_t* path;
    bool sent;
    bool block;
  } cases[] = {
      {u"/secret/x", true, true},       // ask: next group 1001 blocks, without asking again
      {u"/secret/x", false, true},
      {u"/askorblock/x", true, true},   // ask-or-block: blocks
      {u"/askorblock/x", false, true},
  };
  uint64_t timeouts = 0;
  for (const Case& c : cases) {
    done_.clear();
    ASSERT_EQ(Access(c.path, 77, 1), -1);
    ScanRequestMessage m{};
    if (c.sent) m = Send();
    EXPECT_EQ(engine_.NextDeadline(), now_ + kServiceTimeoutMs);
    engine_.OnTimer(now_ + kServiceTimeoutMs - 1, &done_);
    EXPECT_TRUE(done_.empty());
    engine_.OnTimer(now_ + kServiceTimeoutMs, &done_);
    ASSERT_EQ(done_.size(), 1u);
    EXPECT_EQ(done_[0].block, c.block);
    EXPECT_EQ(engine_.counters().timeouts, ++timeouts);
    EXPECT_FALSE(engine_.HasQueued()) << "the walk asked the service again after its deadline";
    if (c.sent) Reply(m, VerdictAllow);  // late: ignored
    EXPECT_EQ(done_.size(), 1u);
    EXPECT_EQ(engine_.NextDeadline(), -1);
    EXPECT_EQ(engine_.outstanding(), 0u);
  }
  // An ask group whose no-service verdict passes over lets the access go on to the rest of
  // the table, as without a service.
  Upload({fixtures::PathRecord(1000, u"/ASK/*", OpAsk, OpSkipGroup)});
  done_.clear();
  ASSERT_EQ(Access(u"/ask/x", 77, 3), -1);
  engine_.OnTimer(now_ + kServiceTimeoutMs, &done_);
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_FALSE(done_[0].block);
}

TEST_F(FilterEngineTest, DisconnectDecidesOutstandingRequestsByTheNoServiceRules) {
  ASSERT_EQ(Access(u"/secret/x", 77, 1), -1);      // ask: the next group (1001) blocks
  ASSERT_EQ(Access(u"/askorblock/x", 77, 2), -1);  // ask-or-block: blocks
  Reply(Send(), VerdictPending);
  Send();
  engine_.OnServiceDisconnected(&done_);
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_TRUE(done_[0].block);
  EXPECT_TRUE(done_[1].block);
  EXPECT_EQ(engine_.outstanding(), 0u);
  EXPECT_EQ(engine_.service_pid(), 0u);
  // Without a service: ask groups pass over, ask-or-block blocks, at once.
  Upload({fixtures::PathRecord(1002, u"/ASKORBLOCK/*", OpAskOrBlock, OpSkipGroup),
          fixtures::PathRecord(1000, u"/ASK/*", OpAsk, OpSkipGroup)});
  EXPECT_EQ(Access(u"/ask/x"), 0);
  EXPECT_EQ(Access(u"/askorblock/x"), 1);
}

TEST_F(FilterEngineTest, AStagedUploadLeavesTheOldTableInForceUntilEnableScan) {
  // The cache goes with the old table: group numbers may stand for other rules now.
  ASSERT_EQ(Access(u"/secret/c", 91), -1);
  Reply(Send(), VerdictBlock, ReplyCacheable);
  ASSERT_EQ(Access(u"/secret/c", 91), 1);  // cached
  EXPECT_EQ(Command(CmdStageRules), kStatusSuccess);
  ASSERT_EQ(core_.ExecuteCommand(CommandBytes(MakeAddRuleCommand(
                fixtures::PathRecord(1000, u"/OTHER/*", OpBlock, OpSkipGroup)))),
            kStatusSuccess);
  EXPECT_TRUE(engine_.scanning());
  EXPECT_EQ(Access(u"/deny/a"), 1) << "the old table stopped deciding before the swap";
  EXPECT_EQ(Access(u"/other/a"), 0) << "half an upload decided";
  EXPECT_EQ(Command(CmdEnableScan), kStatusSuccess);
  EXPECT_EQ(Access(u"/deny/a"), 0);
  EXPECT_EQ(Access(u"/other/a"), 1);
  EXPECT_EQ(core_.cache().size(), 0u);
}

// A service that went away without handing over (ended, killed) and the one that
// connects next: the table in force decides all the while, through the new service's
// staged upload, until its EnableScan swaps the new table in.
TEST_F(FilterEngineTest, APlainReconnectKeepsTheTableInForceUntilItsUploadReplacesIt) {
  engine_.OnServiceDisconnected(&done_, now_);
  EXPECT_FALSE(engine_.core().awaiting_service());
  EXPECT_EQ(Access(u"/deny/a"), 1) << "without a service the table decides";
  EXPECT_EQ(Access(u"/secret/a"), 1) << "the ask group passes over to the block below it";
  engine_.OnServiceConnected(4243, now_);
  EXPECT_TRUE(engine_.scanning()) << "the connect opened a gap";
  EXPECT_EQ(Access(u"/deny/a"), 1) << "the connect opened a gap";
  EXPECT_EQ(Command(CmdStageRules), kStatusSuccess);
  ASSERT_EQ(core_.ExecuteCommand(CommandBytes(MakeAddRuleCommand(
                fixtures::PathRecord(1000, u"/OTHER/*", OpBlock, OpSkipGroup)))),
            kStatusSuccess);
  EXPECT_EQ(Access(u"/deny/a"), 1) << "the upload opened a gap";
  EXPECT_EQ(Access(u"/other/a"), 0) << "half an upload decided";
  EXPECT_EQ(Command(CmdEnableScan), kStatusSuccess);
  engine_.OnCommand(CmdEnableScan, now_);
  EXPECT_EQ(Access(u"/deny/a"), 0);
  EXPECT_EQ(Access(u"/other/a"), 1);
  EXPECT_EQ(engine_.service_pid(), 4243u);
}

TEST_F(FilterEngineTest, AHandOverKeepsWhatWaitsForTheNextService) {
  struct Case {
    bool successor_comes;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    done_.clear();
    engine_.OnServiceConnected(4242, now_);
    Command(CmdEnableScan);
    ASSERT_EQ(Access(u"/secret/x", 77, 1), -1);
    ScanRequestMessage sent = Send();
    ASSERT_EQ(Access(u"/secret/y", 77, 2), -1);  // still queued: no posted read
    EXPECT_EQ(Command(CmdServiceHandOver), kStatusSuccess);
    engine_.OnServiceDisconnected(&done_, now_);
    EXPECT_TRUE(done_.empty()) << "a hand-over decided what waited";
    EXPECT_FALSE(engine_.MayUnload(false));
    ASSERT_EQ(Access(u"/secret/z", 77, 3), -1) << "a new access took the no-service verdict";
    EXPECT_EQ(Access(u"/deny/a"), 1) << "the table stopped deciding";
    engine_.OnTimer(now_ + kServiceTimeoutMs * 4, &done_);
    EXPECT_TRUE(done_.empty()) << "a deadline ran while nobody could answer";
    if (c.successor_comes) {
      const int64_t later = now_ + 2000;
      engine_.OnServiceConnected(4243, later - 1000);
      EXPECT_TRUE(engine_.scanning()) << "the successor's connect opened a gap";
      engine_.OnTimer(later - 1, &done_);
      EXPECT_TRUE(done_.empty()) << "a deadline ran before the successor's upload was done";
      // The successor's upload ends with EnableScan: from then on it answers.
      Command(CmdEnableScan);
      engine_.OnCommand(CmdEnableScan, later);
      // Sent first, then the queued ones, in their order.
      ScanRequestMessage again = Send();
      EXPECT_EQ(again.request.id, sent.request.id);
      Send();
      ScanRequestMessage third = Send();
      Reply(again, VerdictAllow);
      ASSERT_EQ(done_.size(), 1u);
      EXPECT_EQ(done_[0].ticket, 1u);
      EXPECT_FALSE(done_[0].block);
      Reply(third, VerdictAllow);
      // The one left unanswered gets its 500 ms from the successor's EnableScan.
      engine_.OnTimer(later + kServiceTimeoutMs - 1, &done_);
      EXPECT_EQ(done_.size(), 2u);
      engine_.OnTimer(later + kServiceTimeoutMs, &done_);
      ASSERT_EQ(done_.size(), 3u);
      EXPECT_EQ(done_[2].ticket, 2u);
      EXPECT_TRUE(done_[2].block);  // its no-service verdict: group 1001 blocks
    } else {
      engine_.OnTimer(now_ + kServiceHandOverMs, &done_);
      ASSERT_EQ(done_.size(), 3u);
      for (const Decided& d : done_) EXPECT_TRUE(d.block);
      EXPECT_FALSE(engine_.core().awaiting_service());
      EXPECT_EQ(Access(u"/secret/x"), 1) << "without a service the no-service rules apply";
    }
    EXPECT_EQ(engine_.outstanding(), 0u);
  }
}

TEST_F(FilterEngineTest, CacheableVerdictsAnswerTheSameProcessAgain) {
  ASSERT_EQ(Access(u"/askorblock/x", 101), -1);
  Reply(Send(), VerdictBlock, ReplyCacheable);
  EXPECT_EQ(Access(u"/askorblock/x", 101), 1);   // from the cache
  EXPECT_EQ(Access(u"/askorblock/x", 102), -1);  // another process is asked
  Reply(Send(), VerdictAllow, ReplyCacheable);
  EXPECT_EQ(Access(u"/askorblock/x", 102), -1);  // an allow is never remembered
  Reply(Send(), VerdictAllow);
  core_.OnProcessExit(101);
  EXPECT_EQ(Access(u"/askorblock/x", 101), -1);  // gone with its process
  Reply(Send(), VerdictAllow);
}

TEST_F(FilterEngineTest, AnAccessAllowedWhateverItsFlagsIsRecognised) {
  // Group 1000 asks about writes below /W, group 1001 blocks creating files below /NEW.
  Upload({fixtures::AccessRecord(1001, AccessCreated, OpBlock, OpSkipGroup),
          fixtures::PathRecord(1001, u"/NEW/*", OpNext, OpSkipGroup),
          fixtures::AccessRecord(1000, AccessWrite, OpAsk, OpSkipGroup),
          fixtures::PathRecord(1000, u"/W/*", OpNext, OpSkipGroup)});
  auto any_access_allowed = [&](const std::u16string& path, uint32_t pid) {
    Fill(path, pid);
    return engine_.AllowedForAnyAccess(5);
  };
  EXPECT_TRUE(any_access_allowed(u"/elsewhere", 77));
  EXPECT_FALSE(any_access_allowed(u"/new/x", 77));  // only a creation is blocked
  EXPECT_FALSE(any_access_allowed(u"/w/x", 77));    // a write would be asked about
  ASSERT_EQ(Access(u"/w/x", 77), -1);
  Reply(Send(), VerdictNextGroup, ReplyCacheable);
  EXPECT_TRUE(any_access_allowed(u"/w/x", 77));  // its cached verdict settles every access
  EXPECT_FALSE(any_access_allowed(u"/w/x", 78));
  EXPECT_FALSE(engine_.HasQueued());  // probing asked nobody
  Command(CmdDisableScan);
  EXPECT_TRUE(any_access_allowed(u"/new/x", 77));
}

TEST_F(FilterEngineTest, AMalformedReplyAllowsAndAFailedSendWaitsForTheConnectionsEnd) {
  ASSERT_EQ(Access(u"/secret/x", 77, 1), -1);
  Reply(Send(), VerdictBlock, 0, kScanReplyMessageSize - 4);
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_FALSE(done_[0].block);
  EXPECT_EQ(engine_.counters().bad_replies, 1u);
  // A send that fails means a connection on its way out: the request goes back to the
  // queue, and the disconnect that follows decides it (here: the no-service verdict).
  ASSERT_EQ(Access(u"/secret/x", 77, 2), -1);
  engine_.OnSendFailed(Send().header.message_id, &done_);
  EXPECT_EQ(done_.size(), 1u);
  EXPECT_TRUE(engine_.HasQueued());
  engine_.OnServiceDisconnected(&done_, now_);
  ASSERT_EQ(done_.size(), 2u);
  EXPECT_TRUE(done_[1].block);  // group 1001 blocks
}

TEST_F(FilterEngineTest, OutstandingRequestsCarryDistinctIds) {
  std::vector<uint32_t> ids;
  for (uint64_t t = 1; t <= 50; ++t) {
    ASSERT_EQ(Access(u"/secret/x", 77, t), -1);
    ids.push_back(Send().request.id);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_NE(ids.front(), 0u);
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

}  // namespace
}  // namespace tolvan
