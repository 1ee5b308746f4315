/*
 * Drives CAlertUserQuestion against a real CUIAlert over the fake channel, using recording
 * updaters, a counting broadcast, a log that keeps kinds and fake process handles. AskAsync runs
 * AskUser on another thread. The test waits for a packet with WaitSent, answers through the desk
 * with the current ID, and reads the verdict from the future. The cases check what each answer
 * stores, pushes and logs, the verdict when nobody can be asked, reposting until the program ends,
 * stopping, and a remembered accept answered without a packet.
 */
#include "service/alert/user_question.h"

#include <gtest/gtest.h>

#include <future>

#include "common/pipe_commands.h"
#include "platform/process_handle_fake.h"
#include "service/alert/alert_access.h"
#include "service/alert/alert_test_fakes.h"
#include "service/scanner/scanner_scan_file_processor.h"

namespace tolvan {
namespace {

using platform::ProcessIdentity;

// The pid 4321 here is the one the expected temporary records contain.
const ProcessIdentity kEditor{4321, 777};
constexpr std::string_view kImage = "/usr/bin/editor";
constexpr std::string_view kTarget = "/srv/docs/a.txt";

// The rule file and the temporary answers as the access check manager offers them.
class RecordingUpdaters : public CRuleUpdater, public CScannerTemporaryRuleUpdater {
 public:
  // Each call is recorded as one colon-joined string, so a case can compare the whole sequence.
  // The permanent calls return result, letting a test make them fail.
  int AddAcceptProgram(std::string_view rule, std::string_view program) override {
    calls.push_back("accept-by-name:" + std::string(rule) + ":" + std::string(program));
    return result;
  }
  int AddAcceptProgramAt(int index, std::string_view rule, std::string_view program) override {
    calls.push_back("accept:" + std::to_string(index) + ":" + std::string(rule) + ":" +
                    std::string(program));
    return result;
  }
  int AddBlockProgram(std::string_view program) override {
    calls.push_back("block:" + std::string(program));
    return result;
  }
  int AddExclusionProgram(std::string_view program) override {
    calls.push_back("exclude:" + std::string(program));
    return result;
  }
  int AddTemporaryRule(const ProcessIdentity& process, std::string_view image,
                       std::string_view target, std::string_view rule, int32_t kind) override {
    calls.push_back("temporary:" + std::to_string(process.pid) + ":" + std::string(image) + ":" +
                    std::string(target) + ":" + std::string(rule) + ":" + std::to_string(kind));
    // Temporary rules always succeed here; only the permanent calls follow result.
    return 0;
  }
  std::vector<std::string> calls;
  int result = 0;
};

class CountingBroadcast : public CUIBroadcastAccess {
 public:
  // The comma expression counts the push and then returns 0.
  int UpdateSettingBroadcast() override { return ++updates, 0; }
  int ServiceStart() override { return 0; }
  int ServiceStop() override { return 0; }
  int ServiceRestart() override { return 0; }
  int updates = 0;
};

class UserQuestion : public ::testing::Test {
 protected:
  // The editor is started first because AskUser opens a handle to it and gives up without one.
  UserQuestion() {
    processes_.Start(kEditor);
    UseRule({});
    // Only size, event type and group id are set; the rest of the message is zeroed.
    ScanRequest message{};
    message.size = kScanRequestSize;
    message.event_type = EventFile;
    message.group_id = 1002;  // the third rule of the setting
    request_.SetForTest(message, kTarget);
    request_.process().Set(kEditor, kImage, "alice", false, false, true);
  }
  void UseRule(const RuleOptions& options) { checker_.SetRule(MakeAlertRule(options)); }
  // A 20 ms repost keeps reposts and checks for an ended program fast.
  CAlertUserQuestion Question() {
    AlertQuestionParts parts;
    parts.desk = &desk_;
    parts.rules = &updaters_;
    parts.temporary = &updaters_;
    parts.broadcast = &broadcast_;
    parts.log = &log_;
    parts.processes = &processes_;
    parts.repost = std::chrono::milliseconds(20);
    return CAlertUserQuestion(parts);
  }
  // Asks on another thread; the test answers.
  std::future<uint32_t> AskAsync() {
    // std::launch::async forces a separate thread; AskUser blocks until the test answers it.
    return std::async(std::launch::async, [this] {
      CAlertUserQuestion question = Question();
      return question.AskUser(request_, checker_);
    });
  }

  FakeAlertChannel channel_;
  CUIAlert desk_{&channel_};
  RecordingUpdaters updaters_;
  CountingBroadcast broadcast_;
  KindLog log_;
  platform::FakeProcessHandles processes_;
  CScannerAccessCheckRequest request_;
  CScannerAccessChecker checker_{nullptr};
};

TEST_F(UserQuestion, EveryAnswerKindIsCarriedOutRememberedAndLogged) {
  const std::string image(kImage);
  // The last case uses code 4242, which has no row in the answer table. It is expected to allow
  // and leave no call, push or record.
  struct Case {
    int answer;
    int flags;
    uint32_t verdict;
    std::vector<std::string> calls;
    int setting_broadcasts;
    std::vector<std::string> log_kinds;
  } cases[] = {
      {kAlertTemporaryAcceptFile, 0, VerdictAllow,
       {"temporary:4321:" + image + ":/srv/docs/a.txt:Docs:0"}, 0, {"SetTemporaryAcceptFile"}},
      {kAlertTemporaryAcceptRule, 0, VerdictNextGroup,
       {"temporary:4321:" + image + ":/srv/docs/a.txt:Docs:1000"}, 0, {"SetTemporaryAcceptRule"}},
      {kAlertAcceptRule, 0, VerdictNextGroup, {"accept:2:Docs:" + image}, 1, {"SetAcceptRule"}},
      {kAlertAcceptAll, 0, VerdictAllow, {"exclude:" + image}, 1, {"SetAcceptAll"}},
      {kAlertTemporaryBlockFile, 0, VerdictBlock,
       {"temporary:4321:" + image + ":/srv/docs/a.txt:Docs:100"}, 0,
       {"SetTemporaryBlockFile", "Block"}},
      {kAlertTemporaryBlockRule, 0, VerdictBlock,
       {"temporary:4321:" + image + ":/srv/docs/a.txt:Docs:1100"}, 0,
       {"SetTemporaryBlockRule", "Block"}},
      {kAlertBlockAll, kAlertFlagTerminate, VerdictBlock, {"block:" + image}, 1,
       {"TerminateProcess", "SetBlockAll", "Block"}},
      {kAlertTemporaryAcceptFile, kAlertFlagTerminate, VerdictAllow,
       {"temporary:4321:" + image + ":/srv/docs/a.txt:Docs:0"}, 0,
       {"TerminateProcess", "SetTemporaryAcceptFile"}},
      {4242, 0, VerdictAllow, {}, 0, {}},
  };
  // Each case clears the cache, records, pushes and log and restarts the editor. Without the cache
  // clear, the accept-for-rule case would answer the following identical question with no packet,
  // and WaitSent would fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    desk_.ClearCache();
    updaters_.calls.clear();
    broadcast_.updates = 0;
    log_.entries.clear();
    processes_.Start(kEditor);
    std::future<uint32_t> verdict = AskAsync();
    size_t before = channel_.SentCount();
    ASSERT_TRUE(channel_.WaitSent(before + 1));
    ASSERT_EQ(desk_.Respond(desk_.CurrentAlertId(), c.answer, c.flags), 0);
    EXPECT_EQ(verdict.get(), c.verdict);
    EXPECT_EQ(updaters_.calls, c.calls);
    EXPECT_EQ(broadcast_.updates, c.setting_broadcasts);
    EXPECT_EQ(log_.Kinds(), c.log_kinds);
    // Only cases with the terminate flag end the editor. Exactly two carry it, which the count
    // after the loop checks.
    bool ended = !processes_.Running(kEditor);
    EXPECT_EQ(ended, (c.flags & kAlertFlagTerminate) != 0);
    processes_.End(kEditor);
  }
  EXPECT_EQ(processes_.Terminated().size(), 2u);
}

// The permanent save fails (-1), yet the verdict is still block, the setting is still pushed, and
// both records are logged.
TEST_F(UserQuestion, AFailedPermanentUpdateStillDecidesTheAccess) {
  updaters_.result = -1;
  std::future<uint32_t> verdict = AskAsync();
  ASSERT_TRUE(channel_.WaitSent(1));
  ASSERT_EQ(desk_.Respond(desk_.CurrentAlertId(), kAlertBlockAll, 0), 0);
  EXPECT_EQ(verdict.get(), VerdictBlock);
  EXPECT_EQ(broadcast_.updates, 1);
  EXPECT_EQ(log_.Kinds(), (std::vector<std::string>{"SetBlockAll", "Block"}));
}

// No case may send a packet. The first three have never seen an interface, so a rule without
// boot-time protection allows outright and otherwise accept_if_no_ui decides. In the rest an
// interface connected once, and accept_if_no_ui decides for no listener, a busy slot or an ended
// program.
TEST_F(UserQuestion, WhenNobodyCanAnswerTheRuleDecides) {
  struct Case {
    const char* what;
    bool ever_connected;
    int listeners;
    bool slot_busy;
    bool process_gone;
    bool boot_time_protect;
    bool accept_if_no_ui;
    uint32_t verdict;
  } cases[] = {
      {"starting, not protected at boot", false, 0, false, false, false, false, VerdictAllow},
      {"starting, boot protection, accept", false, 0, false, false, true, true, VerdictAllow},
      {"starting, boot protection, block", false, 0, false, false, true, false, VerdictBlock},
      {"interface gone again, block", true, 0, false, false, false, false, VerdictBlock},
      {"interface gone again, accept", true, 0, false, false, false, true, VerdictAllow},
      {"another alert open, block", true, 1, true, false, false, false, VerdictBlock},
      {"another alert open, accept", true, 1, true, false, false, true, VerdictAllow},
      {"program already gone, block", true, 1, false, true, false, false, VerdictBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.entries.clear();
    channel_.ever_connected = c.ever_connected;
    channel_.listeners = c.listeners;
    UseRule({"Docs", c.boot_time_protect, c.accept_if_no_ui});
    // other takes the slot only when slot_busy is set, and gives it back when the iteration ends.
    CUIAlertAccess other(&desk_);
    if (c.slot_busy) {
      ASSERT_EQ(other.Acquire(), 0);
    }
    if (c.process_gone) processes_.End(kEditor);
    size_t before = channel_.SentCount();
    CAlertUserQuestion question = Question();
    EXPECT_EQ(question.AskUser(request_, checker_), c.verdict);
    EXPECT_EQ(channel_.SentCount(), before) << "nobody was asked";
    std::vector<std::string> expected;
    // Only a block leaves a record.
    if (c.verdict == VerdictBlock) expected.push_back("Block:" + std::string(kNoUserBlockLogText));
    EXPECT_EQ(log_.entries, expected);
    // Restarts the editor for cases after the one that ended it.
    processes_.Start(kEditor);
  }
}

TEST_F(UserQuestion, TheAlertIsPostedAgainUntilTheProgramEndsAndThenTheSlotIsFree) {
  // With accept_if_no_ui off, ending the program while unanswered must block.
  UseRule({"Docs", false, false});
  std::future<uint32_t> verdict = AskAsync();
  // Three packets at a 20 ms repost show the alert being sent again while nobody answers.
  ASSERT_TRUE(channel_.WaitSent(3)) << "posted again while unanswered";
  int id = desk_.CurrentAlertId();
  processes_.End(kEditor);
  EXPECT_EQ(verdict.get(), VerdictBlock);
  EXPECT_EQ(log_.Kinds(), std::vector<std::string>{"Block"});
  // Releasing the slot after the program ended used up the ID, so the late answer is refused.
  EXPECT_EQ(desk_.Respond(id, kAlertAcceptAll, 0), -1) << "too late";
  CUIAlertAccess next(&desk_);
  EXPECT_EQ(next.Acquire(), 0) << "the slot is free again";
  CCommandPacket first, later;
  channel_.Sent(0, first);
  channel_.Sent(2, later);
  // The first and third packets carry the same ID, because reposts reuse it.
  EXPECT_EQ(first.GetBasicInt(kKeyAlertId, 0), later.GetBasicInt(kKeyAlertId, 0));
}

TEST_F(UserQuestion, AStoppingScannerEndsTheQuestionAtOnce) {
  std::future<uint32_t> verdict = AskAsync();
  ASSERT_TRUE(channel_.WaitSent(1));
  desk_.SetStopping(true);
  // The default rule options accept when nobody answers, so stopping yields allow.
  EXPECT_EQ(verdict.get(), VerdictAllow) << "AcceptIfNoUI of the rule";
  desk_.SetStopping(false);
}

// The first answer, accept-for-rule with terminate, ends the editor. After it is restarted, the
// same question is answered from the cache: no second packet, a SetAcceptRule record, and the
// editor keeps running.
TEST_F(UserQuestion, ARememberedAcceptAnswersTheSameQuestionWithoutAsking) {
  std::future<uint32_t> first = AskAsync();
  ASSERT_TRUE(channel_.WaitSent(1));
  ASSERT_EQ(desk_.Respond(desk_.CurrentAlertId(), kAlertAcceptRule, kAlertFlagTerminate), 0);
  EXPECT_EQ(first.get(), VerdictNextGroup);
  processes_.Start(kEditor);
  updaters_.calls.clear();
  log_.entries.clear();
  CAlertUserQuestion question = Question();
  EXPECT_EQ(question.AskUser(request_, checker_), VerdictNextGroup);
  EXPECT_EQ(channel_.SentCount(), 1u);
  EXPECT_EQ(log_.Kinds(), std::vector<std::string>{"SetAcceptRule"}) << "no second termination";
  EXPECT_TRUE(processes_.Running(kEditor));
}

}  // namespace
}  // namespace tolvan
