/*
 * Drives FilterCore the way a daemon would: commands go in as encoded bytes through
 * ExecuteCommand, and each access goes through Decide with a ScriptedService that replays a fixed
 * list of outcomes and records every request it was handed. The fixture connects a service and
 * uploads kTwoGroups, so each test starts with scanning on and two asking groups in force. The
 * tests cover command results and rejection, the table limit, when uploads take effect, verdicts
 * with and without the service, the Pending and NextGroup protocol, and which verdicts the cache
 * keeps. The last test steps a Decision by hand, as an event loop would.
 */
#include "driver/core/filter_core.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "driver/core/decision.h"
#include "driver/core/port_codec.h"
#include "driver/core/record_fixtures.h"

namespace tolvan {
namespace {

using fixtures::PathRecord;
using fixtures::Record;
using fixtures::Request;

// Answers from a script and remembers what was sent.
class ScriptedService : public ServiceExchange {
 public:
  // One scripted reply: the outcome Exchange returns plus the reply's fields. A size other than
  // kScanReplySize, such as the 32 in FailuresAllow, makes an answered reply end as a failure.
  struct Step {
    Outcome outcome;
    uint32_t verdict = VerdictAllow;
    uint32_t flags = 0;
    uint32_t size = kScanReplySize;
  };
  // Captured before any answer is looked at, so tests can check that NextGroup brings a new id and
  // group while Pending resends the same id with FlagNoTimeout.
  struct Sent {
    uint32_t id, flags, group;
  };

  explicit ScriptedService(std::deque<Step> script) : script_(std::move(script)) {}
  // Every call is recorded in `sent`, even one that finds the script empty. That case returns
  // kFailed, which Decide turns into an allow with `failed` set; the cache test relies on this.
  Outcome Exchange(const ScanRequest& request, ScanReply& reply) override {
    sent.push_back({request.id, request.flags, request.group_id});
    if (script_.empty()) return Outcome::kFailed;
    const Step step = script_.front();
    script_.pop_front();
    reply = {step.size, step.verdict, step.flags, 0};
    return step.outcome;
  }
  std::vector<Sent> sent;

 private:
  std::deque<Step> script_;
};

using Answer = ScriptedService::Step;
constexpr auto kAnswered = ServiceExchange::Outcome::kAnswered;
constexpr auto kNoService = ServiceExchange::Outcome::kNoService;
constexpr auto kFailed = ServiceExchange::Outcome::kFailed;

// Runs a command through the same byte decoding the port input goes through, so malformed fields
// are rejected there.
uint32_t Send(FilterCore& core, const DriverCommand& command) {
  return core.ExecuteCommand(CommandBytes(command));
}

// Uploads `records` the way the service does and switches scanning on.
void Upload(FilterCore& core, const std::vector<DriverRuleRecord>& records) {
  // CmdClearRules also switches scanning off, so the adds that follow are not published one by
  // one. The whole list takes effect together at CmdEnableScan. ASSERT_* needs this helper to
  // return void.
  ASSERT_EQ(Send(core, MakeCommand(CmdClearRules)), kStatusSuccess);
  // Walks the records from last to first; `k-- > 0` stops after index 0 without wrapping, and an
  // empty list adds nothing.
  for (size_t k = records.size(); k-- > 0;) {
    ASSERT_EQ(Send(core, MakeAddRuleCommand(records[k])), kStatusSuccess);
  }
  // Publishes the uploaded list as a new generation and switches scanning on.
  ASSERT_EQ(Send(core, MakeCommand(CmdEnableScan)), kStatusSuccess);
}

// Two rule groups that ask, the second one blocking when no service is there.
const std::vector<DriverRuleRecord> kTwoGroups = {
    PathRecord(1000, u"/DATA/*", OpNext, OpSkipGroup),
    Record(1000, CompareAlways, OpAsk, OpAsk),
    PathRecord(1001, u"*.DOC", OpNext, OpSkipGroup),
    Record(1001, CompareAlways, OpAskOrBlock, OpAskOrBlock),
    Record(0xFFFFFFFF, CompareAlways, OpAllow, OpAllow, 0, 0),
};

class FilterCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core.OnServiceConnected(500);
    Upload(core, kTwoGroups);
  }
  // Each call builds a fresh request with the next id. With the default pid 42 and start time 1,
  // successive calls are one process incarnation, so cached verdicts carry over between them.
  DecideResult Decide(std::u16string_view path, ScriptedService& service, uint32_t pid = 42,
                      uint64_t start_time = 1) {
    request = Request(path, pid);
    request.id = core.NextRequestId();
    return core.Decide(request, start_time, service);
  }
  FilterCore core;
  // Kept as a member so a test can read group_id and flags after Decide has changed them.
  ScanRequest request;
};

TEST_F(FilterCoreTest, CommandsAndTheirResults) {
  // CmdGetVersion returns the version value itself instead of a status. 4242 matches no command
  // and yields kStatusUnsuccessful.
  EXPECT_EQ(Send(core, MakeCommand(CmdGetVersion)), 0x130u);
  EXPECT_EQ(Send(core, MakeCommand(4242)), kStatusUnsuccessful);
  EXPECT_TRUE(core.scanning());
  EXPECT_EQ(Send(core, MakeCommand(CmdDisableScan)), kStatusSuccess);
  EXPECT_FALSE(core.scanning());
  EXPECT_EQ(Send(core, MakeCommand(CmdUnloadProtectOn)), kStatusSuccess);
  EXPECT_TRUE(core.unload_protected());
  EXPECT_EQ(Send(core, MakeCommand(CmdUnloadProtectOff)), kStatusSuccess);
  EXPECT_FALSE(core.unload_protected());
  // A connecting service leaves scanning as it is: on stays on, off stays off.
  core.OnServiceConnected(600);
  // Scanning was off before the connect and is still off after it.
  EXPECT_FALSE(core.scanning());
  EXPECT_EQ(Send(core, MakeCommand(CmdEnableScan)), kStatusSuccess);
  // A disconnect without a hand-over followed by a new connect keeps scanning on, and service_pid
  // follows the latest connect.
  core.OnServiceDisconnected();
  core.OnServiceConnected(601);
  EXPECT_TRUE(core.scanning());
  EXPECT_EQ(core.service_pid(), 601u);
}

// Each variant must fail in decoding, before the switch runs. So generation, size and scanning are
// checked once at the end, after all attempts.
TEST_F(FilterCoreTest, MalformedCommandsChangeNothing) {
  const uint64_t generation = core.rules().Current()->generation();
  DriverCommand add = MakeAddRuleCommand(Record(7, CompareAlways, OpBlock));
  std::vector<std::byte> bytes(CommandBytes(add).begin(), CommandBytes(add).end());
  // One byte short of a full add command.
  bytes.pop_back();
  EXPECT_EQ(core.ExecuteCommand(bytes), kStatusUnsuccessful);
  // Field values beyond what the decoder accepts for a rule record.
  add.record.path_length = 2000;
  EXPECT_EQ(Send(core, add), kStatusUnsuccessful);
  add.record.path_length = 0;
  add.record.pid_count = 20;
  EXPECT_EQ(Send(core, add), kStatusUnsuccessful);
  DriverCommand clear = MakeCommand(CmdClearRules);
  // A clear command whose size field does not match what the decoder accepts.
  clear.size = 2160;
  EXPECT_EQ(Send(core, clear), kStatusUnsuccessful);
  EXPECT_EQ(core.ExecuteCommand({}), kStatusUnsuccessful);
  EXPECT_TRUE(core.scanning());
  EXPECT_EQ(core.rules().Current()->generation(), generation);
  EXPECT_EQ(core.rules().Current()->size(), kTwoGroups.size());
}

// After the empty Upload scanning is on and nothing is staged, so each add is published at once;
// the final check relies on this.
TEST_F(FilterCoreTest, TableIsFullAt1024Records) {
  Upload(core, {});
  for (uint32_t k = 0; k < kMaxRuleRecords; ++k) {
    ASSERT_EQ(Send(core, MakeAddRuleCommand(Record(1000, CompareAlways, OpNext))), kStatusSuccess);
  }
  EXPECT_EQ(Send(core, MakeAddRuleCommand(Record(1000, CompareAlways, OpNext))),
            kStatusUnsuccessful);
  EXPECT_EQ(core.rules().Current()->size(), kMaxRuleRecords);  // scanning was on: in force
}

TEST_F(FilterCoreTest, UploadTakesEffectWhenScanningGoesOn) {
  const auto before = core.rules().Current();
  // Clearing switches scanning off, so the add below stays out of the current table until
  // CmdEnableScan.
  ASSERT_EQ(Send(core, MakeCommand(CmdClearRules)), kStatusSuccess);
  EXPECT_FALSE(core.scanning());
  EXPECT_EQ(core.rules().Current()->size(), 0u);
  ASSERT_EQ(Send(core, MakeAddRuleCommand(Record(1000, CompareAlways, OpBlock))), kStatusSuccess);
  EXPECT_EQ(core.rules().Current()->size(), 0u);  // no half upload in force
  ASSERT_EQ(Send(core, MakeCommand(CmdEnableScan)), kStatusSuccess);
  EXPECT_EQ(core.rules().Current()->size(), 1u);
  // The enable publishes a generation above the one held in `before`.
  EXPECT_GT(core.rules().Current()->generation(), before->generation());
}

// A disconnect without CmdServiceHandOver leaves awaiting_service false, so the no-service verdict
// of each record applies straight away and the service is never called.
TEST_F(FilterCoreTest, DecisionsWithoutTheService) {
  ScriptedService none({});
  struct Case {
    const char* what;
    std::u16string path;
    bool scanning;
    uint32_t verdict;
  };
  core.OnServiceDisconnected();
  const Case cases[] = {
      {"no rule covers", u"/usr/lib/x", true, VerdictAllow},
      {"ask passes on to the next group", u"/data/a.txt", true, VerdictAllow},
      {"ask-or-block blocks", u"/data/a.doc", true, VerdictBlock},
      {"scanning off", u"/data/a.doc", false, VerdictAllow},
  };
  for (const Case& c : cases) {
    // Each case sets scanning by command before deciding.
    Send(core, MakeCommand(c.scanning ? CmdEnableScan : CmdDisableScan));
    const DecideResult result = Decide(c.path, none);
    EXPECT_EQ(result.verdict, c.verdict) << c.what;
    EXPECT_FALSE(result.failed) << c.what;
  }
  EXPECT_TRUE(none.sent.empty());
  Upload(core, {});
  // With an empty table nothing covers the path, so the access is allowed.
  EXPECT_EQ(Decide(u"/data/a.doc", none).verdict, VerdictAllow);  // empty table
}

// The NextGroup answer on group 1000 moves the walk on to group 1001, which sends a new request
// with a new id and only FlagRequest; its Block answer decides.
TEST_F(FilterCoreTest, NextGroupResumesWithANewRequest) {
  ScriptedService service({{kAnswered, VerdictNextGroup}, {kAnswered, VerdictBlock}});
  const DecideResult result = Decide(u"/data/a.doc", service);
  EXPECT_EQ(result.verdict, VerdictBlock);
  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(service.sent[0].group, 1000u);
  EXPECT_EQ(service.sent[1].group, 1001u);
  EXPECT_NE(service.sent[1].id, service.sent[0].id);
  EXPECT_EQ(service.sent[1].flags, FlagRequest);
}

// Each Pending answer resends the same request for the same group with FlagNoTimeout added, so
// Exchange waits without the 500 ms limit.
TEST_F(FilterCoreTest, PendingResendsTheSameRequestWithoutTimeout) {
  ScriptedService service({{kAnswered, VerdictPending}, {kAnswered, VerdictPending},
                           {kAnswered, VerdictBlock}});
  EXPECT_EQ(Decide(u"/data/a.txt", service).verdict, VerdictBlock);
  ASSERT_EQ(service.sent.size(), 3u);
  EXPECT_EQ(service.sent[0].flags, FlagRequest);
  EXPECT_EQ(service.sent[1].flags, FlagRequest | FlagNoTimeout);
  EXPECT_EQ(service.sent[2].id, service.sent[0].id);
  EXPECT_EQ(service.sent[2].group, 1000u);
}

TEST_F(FilterCoreTest, PendingThenDisconnectEndsWithTheNoServiceVerdict) {
  struct Case {
    std::u16string path;
    uint32_t verdict;
  };
  // /data/a.doc: group 1000 asks (goes on), then group 1001 asks-or-blocks (blocks).
  for (const Case& c : {Case{u"/data/a.txt", VerdictAllow}, Case{u"/data/a.doc", VerdictBlock}}) {
    ScriptedService service({{kAnswered, VerdictPending}, {kNoService}, {kNoService}});
    const DecideResult result = Decide(c.path, service);
    EXPECT_EQ(result.verdict, c.verdict);
    EXPECT_FALSE(result.failed);
  }
}

// Both a kFailed exchange and an answered reply with the wrong size allow the access and report
// `failed`.
TEST_F(FilterCoreTest, FailuresAllow) {
  for (Answer answer : {Answer{kFailed}, Answer{kAnswered, VerdictBlock, 0, 32}}) {
    ScriptedService service({answer});
    const DecideResult result = Decide(u"/data/a.doc", service);
    EXPECT_EQ(result.verdict, VerdictAllow);
    EXPECT_TRUE(result.failed);
  }
}

// The cache key is group, pid and process start time, not the path: b.txt is answered from the
// entry that a.txt stored.
TEST_F(FilterCoreTest, CacheableVerdictsAreRememberedPerProcessIncarnation) {
  ScriptedService service({{kAnswered, VerdictBlock, ReplyCacheable}});
  EXPECT_EQ(Decide(u"/data/a.txt", service, 42, 1).verdict, VerdictBlock);
  EXPECT_EQ(Decide(u"/data/b.txt", service, 42, 1).verdict, VerdictBlock);  // from the cache
  EXPECT_EQ(service.sent.size(), 1u);
  // The same pid in a new process is asked again (the script is empty: failure, allow).
  EXPECT_EQ(Decide(u"/data/a.txt", service, 42, 2).verdict, VerdictAllow);
  EXPECT_EQ(service.sent.size(), 2u);
  core.OnProcessExit(42);
  EXPECT_EQ(Decide(u"/data/a.txt", service, 42, 1).verdict, VerdictAllow);
  EXPECT_EQ(service.sent.size(), 3u);
}

// The first Decide takes Pending and then Allow, so two sends. The second gets NextGroup; a.txt is
// outside *.DOC, so group 1001 never asks. Only that NextGroup is stored. It lets the third Decide
// skip asking.
TEST_F(FilterCoreTest, PendingAndAllowAreNeverCached) {
  ScriptedService service({{kAnswered, VerdictPending, ReplyCacheable},
                           {kAnswered, VerdictAllow, ReplyCacheable},
                           {kAnswered, VerdictNextGroup, ReplyCacheable}});
  EXPECT_EQ(Decide(u"/data/a.txt", service).verdict, VerdictAllow);
  EXPECT_EQ(Decide(u"/data/a.txt", service).verdict, VerdictAllow);
  EXPECT_EQ(service.sent.size(), 3u);
  EXPECT_EQ(core.cache().size(), 1u);  // only the next-group verdict
  ScriptedService silent({});
  EXPECT_EQ(Decide(u"/data/a.txt", silent).verdict, VerdictAllow);
  EXPECT_TRUE(silent.sent.empty());
}

// The NextGroup answer to the asking record ends the walk with allow: the blocking record of group
// 0 is never applied and no second request is sent.
TEST_F(FilterCoreTest, NextGroupAfterTheLastGroupEnds) {
  Upload(core, {Record(0xFFFFFFFF, CompareAlways, OpAsk, OpAsk, 0, 0),
                Record(0, CompareAlways, OpBlock, OpBlock, 0, 0)});
  ScriptedService service({{kAnswered, VerdictNextGroup}});
  EXPECT_EQ(Decide(u"/a", service).verdict, VerdictAllow);
  EXPECT_EQ(service.sent.size(), 1u);
}

TEST_F(FilterCoreTest, ClearEmptiesTableAndCache) {
  // Seeds the cache directly with an entry for group 1000, pid 42 and start time 1.
  core.cache().Add(1000, 42, 1, VerdictBlock);
  ASSERT_EQ(Send(core, MakeCommand(CmdClearRules)), kStatusSuccess);
  EXPECT_EQ(core.cache().size(), 0u);
  EXPECT_EQ(core.rules().Current()->size(), 0u);
  EXPECT_FALSE(core.scanning());
}

// Start gives the Decision the table in force at that moment. The Upload in between publishes a
// table with only an allow record, but the decision still moves on to group 1001 of the old table.
// OnNoService then ends it with that group's block.
TEST_F(FilterCoreTest, StepwiseDecisionForAnEventLoop) {
  request = Request(u"/data/a.doc");
  Decision decision(core, request, 1);
  ASSERT_EQ(decision.Start(), Decision::Next::kAskService);
  EXPECT_EQ(request.group_id, 1000u);
  // Meanwhile a new upload must not change the table this decision walks.
  Upload(core, {Record(0, CompareAlways, OpAllow, OpAllow, 0, 0)});
  ScanReply next_group{kScanReplySize, VerdictNextGroup, 0, 0};
  ASSERT_EQ(decision.OnReply(next_group), Decision::Next::kAskService);
  EXPECT_EQ(request.group_id, 1001u);
  ASSERT_EQ(decision.OnNoService(), Decision::Next::kDone);
  EXPECT_EQ(decision.verdict(), VerdictBlock);
}

}  // namespace
}  // namespace tolvan
