/*
 * Checks CScannerTemporaryRuleManager against a FakeWatch whose clock and set of running processes
 * the tests set by hand. The tests cover matching rules case by case, replacement and first-match
 * order, when the sweep of ended processes happens and how many questions it asks, and a clock
 * that goes backwards. A final test combines the system watch with the fake clock to see a real
 * child process's answers removed after it is killed.
 */
#include "service/scanner/temporary_rule_manager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

namespace tolvan {
namespace {

using platform::ProcessIdentity;

// A hand-driven clock and a set of running processes.
class FakeWatch : public TemporaryRuleProcessWatch {
 public:
  // `questions` counts every IsRunning call, so a test can tell whether a sweep ran and how many
  // identities it asked about.
  bool IsRunning(const ProcessIdentity& process) override {
    ++questions;
    return running.count({process.pid, process.start_time}) != 0;
  }
  uint64_t NowMilliseconds() override { return now; }

  std::set<std::pair<uint32_t, uint64_t>> running;
  // The clock starts at 5000, not 0, so ClockGoingBackwardsCountsAsDue can step it back to 4999.
  uint64_t now = 5000;
  int questions = 0;
};

constexpr ProcessIdentity kEditor{100, 777};
constexpr const char* kImage = "/usr/bin/edit";

struct FindCase {
  const char* what;
  int32_t stored_kind;
  ProcessIdentity asked_process;
  const char* asked_image;
  const char* asked_path;
  const char* asked_rule;
  int32_t expected;
};

TEST(TemporaryRuleManager, FindMatchesByKindProcessImageRuleAndPath) {
  const FindCase cases[] = {
      {"file answer, same file", kTemporaryAcceptFile, kEditor, kImage, "/secret/a.txt", "Docs",
       kTemporaryAcceptFile},
      {"file answer, path in other case", kTemporaryBlockFile, kEditor, kImage, "/SECRET/A.TXT",
       "Docs", kTemporaryBlockFile},
      {"file answer, other file of the rule", kTemporaryAcceptFile, kEditor, kImage,
       "/secret/b.txt", "Docs", -1},
      {"rule answer, other file of the rule", kTemporaryAcceptRule, kEditor, kImage,
       "/secret/b.txt", "Docs", kTemporaryAcceptRule},
      {"rule answer, block", kTemporaryBlockRule, kEditor, kImage, "/elsewhere", "Docs",
       kTemporaryBlockRule},
      {"rule name compares exactly", kTemporaryAcceptRule, kEditor, kImage, "/secret/a.txt",
       "docs", -1},
      {"other rule", kTemporaryAcceptRule, kEditor, kImage, "/secret/a.txt", "Mail", -1},
      {"same program started again (new pid)", kTemporaryAcceptRule, {101, 900}, kImage,
       "/secret/a.txt", "Docs", -1},
      {"recycled pid (same pid, other start)", kTemporaryAcceptRule, {100, 778}, kImage,
       "/secret/a.txt", "Docs", -1},
      {"exec into another program", kTemporaryAcceptRule, kEditor, "/usr/bin/other",
       "/secret/a.txt", "Docs", -1},
      {"image path in other case", kTemporaryAcceptFile, kEditor, "/USR/BIN/EDIT",
       "/secret/a.txt", "Docs", kTemporaryAcceptFile},
  };
  // Each case gets a fresh watch and manager holding one item: kEditor, kImage, "/secret/a.txt",
  // "Docs" and the case's kind. The clock never moves, so no sweep runs.
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWatch watch;
    CScannerTemporaryRuleManager manager(&watch);
    ASSERT_EQ(manager.AddTemporaryRule(kEditor, kImage, "/secret/a.txt", "Docs", c.stored_kind),
              0);
    EXPECT_EQ(manager.FindTemporaryRule(c.asked_process, c.asked_image, c.asked_path,
                                        c.asked_rule),
              c.expected);
  }
}

TEST(TemporaryRuleManager, SecondAnswerForSameAccessReplacesTheKind) {
  FakeWatch watch;
  CScannerTemporaryRuleManager manager(&watch);
  manager.AddTemporaryRule(kEditor, kImage, "/secret/a.txt", "Docs", kTemporaryAcceptFile);
  // This path differs only in letter case, so the second call replaces the first item's kind
  // instead of appending.
  manager.AddTemporaryRule(kEditor, kImage, "/Secret/A.txt", "Docs", kTemporaryBlockFile);
  ASSERT_EQ(manager.Items().size(), 1u);
  EXPECT_EQ(manager.FindTemporaryRule(kEditor, kImage, "/secret/a.txt", "Docs"),
            kTemporaryBlockFile);
}

// Both items match "/secret/a.txt", and the file answer added first wins. For "/secret/b.txt" only
// the rule-wide item matches.
TEST(TemporaryRuleManager, FirstMatchingItemInInsertionOrderWins) {
  FakeWatch watch;
  CScannerTemporaryRuleManager manager(&watch);
  manager.AddTemporaryRule(kEditor, kImage, "/secret/a.txt", "Docs", kTemporaryBlockFile);
  manager.AddTemporaryRule(kEditor, kImage, "/secret/other", "Docs", kTemporaryAcceptRule);
  EXPECT_EQ(manager.FindTemporaryRule(kEditor, kImage, "/secret/a.txt", "Docs"),
            kTemporaryBlockFile);
  EXPECT_EQ(manager.FindTemporaryRule(kEditor, kImage, "/secret/b.txt", "Docs"),
            kTemporaryAcceptRule);
}

TEST(TemporaryRuleManager, AnswersOfEndedProcessGoAtTheSweepAfterTheInterval) {
  FakeWatch watch;
  // Both identities run while the answers are given. kEditor then ends before the clock moves.
  watch.running = {{kEditor.pid, kEditor.start_time}, {200, 1}};
  CScannerTemporaryRuleManager manager(&watch);
  manager.AddTemporaryRule(kEditor, kImage, "/secret/a.txt", "Docs", kTemporaryAcceptRule);
  manager.AddTemporaryRule(kEditor, kImage, "/secret/b.txt", "Mail", kTemporaryAcceptRule);
  manager.AddTemporaryRule({200, 1}, "/usr/bin/x", "/secret/a.txt", "Docs", kTemporaryBlockRule);

  watch.running.erase({kEditor.pid, kEditor.start_time});
  // Within the interval the ended process's answer is still found and nobody is asked.
  watch.now += kTemporaryRulePurgeIntervalMs;
  EXPECT_EQ(manager.FindTemporaryRule(kEditor, kImage, "/x", "Docs"), kTemporaryAcceptRule);
  EXPECT_EQ(watch.questions, 0);

  // At 65001 the sweep runs. kEditor's two items cost one question, {200, 1} costs one, giving 2.
  // Both kEditor items go.
  watch.now += 1;
  EXPECT_EQ(manager.FindTemporaryRule(kEditor, kImage, "/x", "Docs"), -1);
  EXPECT_EQ(watch.questions, 2) << "each process is asked about once per sweep";
  ASSERT_EQ(manager.Items().size(), 1u);
  EXPECT_EQ(manager.Items()[0].process.pid, 200u);

  // The next sweep waits for a whole interval again.
  watch.running.clear();
  watch.now += 10;
  EXPECT_EQ(manager.FindTemporaryRule({200, 1}, "/usr/bin/x", "/a", "Docs"), kTemporaryBlockRule);
}

TEST(TemporaryRuleManager, ClockGoingBackwardsCountsAsDue) {
  FakeWatch watch;
  CScannerTemporaryRuleManager manager(&watch);
  manager.AddTemporaryRule(kEditor, kImage, "/a", "Docs", kTemporaryAcceptRule);
  // 4999 is below the 5000 of construction, so the sweep runs. The running set is empty, so the
  // item goes.
  watch.now -= 1;
  EXPECT_EQ(manager.FindTemporaryRule(kEditor, kImage, "/a", "Docs"), -1);
  EXPECT_TRUE(manager.Items().empty());
}

// The real watch: an answer given to a child process ends with it, and the pid alone
// (with another start time) never finds it.
TEST(TemporaryRuleManager, SystemWatchSeesARealProcessEnd) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child waits in pause() until the SIGKILL below, so it runs through the first sweep.
  if (child == 0) {
    pause();
    _exit(0);
  }
  ProcessIdentity identity = platform::IdentifyProcess(static_cast<uint32_t>(child));
  // A nonzero start time shows the identity was read. Without it, the test would not tell a live
  // process from a failed lookup.
  ASSERT_NE(identity.start_time, 0u);

  std::unique_ptr<TemporaryRuleProcessWatch> system = MakeSystemProcessWatch();
  FakeWatch clock;  // only its clock is used
  // Real processes with the fake clock, so each sweep can be made due without waiting a minute.
  struct RealProcessesFakeClock : TemporaryRuleProcessWatch {
    TemporaryRuleProcessWatch* processes;
    FakeWatch* clock;
    bool IsRunning(const ProcessIdentity& p) override { return processes->IsRunning(p); }
    uint64_t NowMilliseconds() override { return clock->now; }
  } watch;
  watch.processes = system.get();
  watch.clock = &clock;

  CScannerTemporaryRuleManager manager(&watch);
  manager.AddTemporaryRule(identity, kImage, "/a", "Docs", kTemporaryAcceptRule);
  // 60001 ms is one past the interval, so this lookup sweeps while the child still runs, and the
  // answer stays.
  clock.now += kTemporaryRulePurgeIntervalMs + 1;
  EXPECT_EQ(manager.FindTemporaryRule(identity, kImage, "/a", "Docs"), kTemporaryAcceptRule);

  kill(child, SIGKILL);
  // The child is reaped before the next sweep, so it is gone by the time the system watch asks.
  waitpid(child, nullptr, 0);
  clock.now += kTemporaryRulePurgeIntervalMs + 1;
  EXPECT_EQ(manager.FindTemporaryRule(identity, kImage, "/a", "Docs"), -1);
  EXPECT_TRUE(manager.Items().empty());
}

}  // namespace
}  // namespace tolvan
