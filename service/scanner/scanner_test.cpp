// Start, stop and restart of the whole scanner against a stand-in of the filter's port.
#include "service/scanner/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "service/scanner/driver_rule_test_fakes.h"
#include "service/scanner/fake_filter_port_testing.h"
#include "service/scanner/scanner_exception.h"

namespace tolvan {
namespace {

class NextGroupProcessor : public ScannerRequestProcessor {
 public:
  void Process(const ScanRequest&, CScannerRequestReply& reply) override {
    reply.ReplyRequest(VerdictNextGroup, 0);
  }
};

class NextGroupFactory : public ScannerRequestProcessorFactory {
 public:
  std::unique_ptr<ScannerRequestProcessor> CreateProcessor() override {
    return std::make_unique<NextGroupProcessor>();
  }
};

class ScannerTest : public ::testing::Test {
 protected:
  // `start_timeout_ms` also bounds the wait for a filter that did not take a hand-over.
  explicit ScannerTest(int start_timeout_ms = 500) : filter_(dir_.path()) {
    FilterLinkOptions options;
    options.program = dir_.path() + "TolvanFilter";  // never started: the stand-in runs
    options.runtime_dir = dir_.path();
    options.start_timeout_ms = start_timeout_ms;
    scanner_ = std::make_unique<CScanner>(options, &paths_);
  }

  static ScannerStartSetting Setting(bool unload_protect) {
    ScannerStartSetting setting;
    setting.global_unload_protect = unload_protect;
    DriverRuleSource rule;
    rule.protect_paths = {"/srv/secret/*"};
    rule.unload_protect = true;
    setting.rules = {rule};
    return setting;
  }

  bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 300; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }

  testing::TempRuntimeDir dir_;
  testing::FakeFilterPort filter_;
  testing::FakePathForm paths_;
  testing::RecordingLogWriter log_;
  NextGroupFactory factory_;
  std::unique_ptr<CScanner> scanner_;
};

TEST_F(ScannerTest, OpenUploadsAndServesThenCloseUnprotectsAndUnloads) {
  scanner_->Open(Setting(true), &factory_, &log_);
  EXPECT_TRUE(scanner_->IsOpen());
  EXPECT_TRUE(scanner_->unload_protect());
  const std::vector<uint32_t> expected = {CmdUnloadProtectOn, CmdGetVersion, CmdStageRules,
                                          CmdAddRule,         CmdAddRule,    CmdAddRule,
                                          CmdAddRule,         CmdEnableScan};
  EXPECT_EQ(filter_.Commands(), expected);
  ASSERT_TRUE(filter_.Send(testing::MakeRequest(1, 1000)));
  ASSERT_EQ(filter_.Replies(1).size(), 1u);
  EXPECT_EQ(filter_.Replies(1)[0].reply.verdict, VerdictNextGroup);

  scanner_->Close();
  EXPECT_FALSE(scanner_->IsOpen());
  EXPECT_EQ(filter_.Commands().back(), CmdUnloadProtectOff);
  EXPECT_TRUE(filter_.unloaded());
  EXPECT_TRUE(log_.errors().empty());
}

TEST_F(ScannerTest, RejectedRecordFailsTheStartAndLeavesTheFilterToClose) {
  filter_.on_command = [](uint32_t code, uint32_t* returned, uint32_t* result) {
    *returned = 4;
    *result = code == CmdGetVersion ? kDriverVersion
              : code == CmdAddRule  ? kStatusInvalidParameter
                                    : kStatusSuccess;
  };
  try {
    scanner_->Open(Setting(true), &factory_, &log_);
    FAIL() << "started over a rejected record";
  } catch (const CScannerException& e) {
    EXPECT_NE(std::string(e.what()).find("AddRule (1200)"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(scanner_->IsOpen());
  std::vector<uint32_t> commands = filter_.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), CmdEnableScan), 0);
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[commands.size() - 2], CmdStageRules) << "the staged part is thrown away";
  EXPECT_EQ(commands.back(), CmdServiceHandOver) << "the next start succeeds this one";
  EXPECT_FALSE(filter_.unloaded()) << "only a stop unloads the filter";
  scanner_->Close();
  EXPECT_EQ(filter_.Commands().back(), CmdUnloadProtectOff);
  EXPECT_TRUE(filter_.unloaded());
}

class BlockFactory : public ScannerRequestProcessorFactory {
 public:
  std::unique_ptr<ScannerRequestProcessor> CreateProcessor() override {
    struct Block : ScannerRequestProcessor {
      void Process(const ScanRequest&, CScannerRequestReply& reply) override {
        reply.ReplyRequest(VerdictBlock, 0);
      }
    };
    return std::make_unique<Block>();
  }
};

// A restart whose table the filter refuses (a record, the swap, the version check): the
// setting and handlers that ran before go on, the filter is never unloaded, switched off or
// cleared, and the failure says what failed. The parameter is the command refused once.
class ScannerRefusedRestartTest : public ScannerTest,
                                  public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ScannerRefusedRestartTest, GoesOnWithThePreviousSetting) {
  std::atomic<bool> refuse{false};
  const uint32_t refused_code = GetParam();
  filter_.on_command = [&](uint32_t code, uint32_t* returned, uint32_t* result) {
    *returned = 4;
    *result = code == CmdGetVersion ? kDriverVersion : kStatusSuccess;
    if (code == refused_code && refuse.exchange(false)) *result = 0xC0000001;
  };
  std::vector<bool> ready;
  auto on_ready = [&](bool fresh) { ready.push_back(fresh); };
  scanner_->Open(Setting(true), &factory_, &log_, on_ready);
  ASSERT_TRUE(filter_.WaitCredits(6));
  const size_t before = filter_.Commands().size();
  refuse = true;
  BlockFactory blocker;
  try {
    scanner_->Open(Setting(false), &blocker, &log_, on_ready);
    FAIL() << "the refused restart reported success";
  } catch (const CScannerException& e) {
    EXPECT_NE(std::string(e.what()).find(kTextPreviousSettingKept), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(scanner_->IsOpen());
  EXPECT_TRUE(scanner_->unload_protect()) << "the previous setting's unload protection";
  EXPECT_EQ(ready, (std::vector<bool>{true, false}));
  EXPECT_FALSE(filter_.unloaded());
  const std::vector<uint32_t> all = filter_.Commands();
  const std::vector<uint32_t> commands(all.begin() + static_cast<long>(before), all.end());
  // Handed over before each reconnect: scanning never went off in between.
  EXPECT_EQ(commands.front(), CmdServiceHandOver);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), CmdServiceHandOver), 2);
  for (uint32_t code : {CmdDisableScan, CmdClearRules})
    EXPECT_EQ(std::count(commands.begin(), commands.end(), code), 0) << code;
  EXPECT_EQ(commands.back(), CmdEnableScan) << "the previous table went in again";
  // The previous handlers answer.
  ASSERT_TRUE(filter_.WaitCredits(6));
  ASSERT_TRUE(filter_.Send(testing::MakeRequest(9, 1000)));
  const auto replies = filter_.Replies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].reply.verdict, VerdictNextGroup);
  scanner_->Close();
  EXPECT_TRUE(filter_.unloaded());
}

INSTANTIATE_TEST_SUITE_P(Refusals, ScannerRefusedRestartTest,
                         ::testing::Values(CmdAddRule, CmdEnableScan, CmdGetVersion));

TEST_F(ScannerTest, ARestartHandsTheLinkOverAndNeverUnloadsTheFilter) {
  scanner_->Open(Setting(true), &factory_, &log_);
  ASSERT_TRUE(filter_.WaitCredits(6));
  scanner_->Open(Setting(true), &factory_, &log_);  // a restart
  EXPECT_TRUE(scanner_->IsOpen());
  EXPECT_FALSE(filter_.unloaded()) << "a restart unloaded the filter";
  EXPECT_EQ(filter_.service_connections(), 2);
  const std::vector<uint32_t> commands = filter_.Commands();
  // Handed over, never switched off or cleared, unload protection never dropped.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), CmdServiceHandOver), 1);
  for (uint32_t code : {CmdDisableScan, CmdClearRules, CmdUnloadProtectOff})
    EXPECT_EQ(std::count(commands.begin(), commands.end(), code), 0) << code;
  EXPECT_EQ(std::count(commands.begin(), commands.end(), CmdStageRules), 2);
  EXPECT_TRUE(filter_.WaitCredits(6));
  ASSERT_TRUE(filter_.Send(testing::MakeRequest(7, 1000)));
  EXPECT_EQ(filter_.Replies(1).size(), 1u);
  scanner_->Close();
  EXPECT_TRUE(filter_.unloaded());
  EXPECT_EQ(filter_.Commands().back(), CmdUnloadProtectOff);
}

TEST_F(ScannerTest, LostLinkRestartsTheScanner) {
  filter_.unload_status = 0xC01C0010;  // the stand-in stays, as a restarted filter would
  scanner_->Open(Setting(false), &factory_, &log_);
  ASSERT_TRUE(filter_.WaitCredits(6));
  filter_.DropService();
  ASSERT_TRUE(WaitFor([&] { return filter_.service_connections() == 2; }));
  EXPECT_TRUE(filter_.WaitCredits(6));
  ASSERT_TRUE(WaitFor([&] { return scanner_->IsOpen(); }));
  ASSERT_TRUE(filter_.Send(testing::MakeRequest(5, 1000)));
  EXPECT_EQ(filter_.Replies(1).size(), 1u);
  const std::vector<std::string> errors = log_.errors();
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return e.find("restarting") != std::string::npos;
  }));
  scanner_->Close();
}

// A scanner whose stand-in filter stays through every restart, refuses the rules while
// `reject_` is set and the hand-over while `refuse_handover_` is, and whose observer counts
// what it hears.
class ScannerObserverTest : public ScannerTest {
 protected:
  explicit ScannerObserverTest(int start_timeout_ms = 500) : ScannerTest(start_timeout_ms) {}
  struct Observer : ScannerObserver {
    std::atomic<int> closing{0}, running{0}, failed{0};
    void OnScannerClosing() override { ++closing; }
    void OnScannerRestarted(bool ok) override { ++(ok ? running : failed); }
  };
  void SetUp() override {
    filter_.on_command = [this](uint32_t code, uint32_t* returned, uint32_t* result) {
      *returned = 4;
      *result = code == CmdGetVersion                                ? kDriverVersion
                : (code == CmdAddRule && reject_)                     ? 0xC0000001
                : (code == CmdServiceHandOver && refuse_handover_) ? 0xC0000001
                                                                      : kStatusSuccess;
    };
    filter_.unload_status = 0xC01C0010;  // the stand-in stays, as a restarted filter would
    scanner_->SetObserver(&observer_);
    scanner_->Open(Setting(false), &factory_, &log_);
    ASSERT_TRUE(filter_.WaitCredits(6));
  }
  // However the test ends, the scanner forgets the observer before it goes.
  void TearDown() override { scanner_->SetObserver(nullptr); }

  Observer observer_;
  std::atomic<bool> reject_{false};
  std::atomic<bool> refuse_handover_{false};
};

TEST_F(ScannerObserverTest, ItsObserverHearsOfEachCloseAndRestartAndWhetherItRunsAgain) {
  filter_.DropService();
  ASSERT_TRUE(WaitFor([&] { return observer_.running == 1; }));
  EXPECT_EQ(observer_.closing, 1);
  EXPECT_TRUE(scanner_->IsOpen());
  // Lost again, and now the filter refuses the rules: the scanner stays closed and says so;
  // the filter is left with its table until the scanner is closed.
  reject_ = true;
  ASSERT_TRUE(filter_.WaitCredits(6));
  filter_.DropService();
  ASSERT_TRUE(WaitFor([&] { return observer_.failed == 1; }));
  EXPECT_EQ(observer_.closing, 2);
  EXPECT_FALSE(scanner_->IsOpen());
  scanner_->Close();  // no thread to let go of: nothing more to tell
  EXPECT_EQ(observer_.closing, 2);
}

// A self-restart that fails is tried again, first after 1 s, then 2 s later, and so on,
// until it runs: the user interfaces hear once that protection stopped and once that it
// runs again. A Close during such an outage ends the attempts.
TEST_F(ScannerObserverTest, AFailedSelfRestartIsTriedAgainEverLaterUntilItRunsOrIsClosed) {
  const auto logged = [&](const std::string& text) {
    const std::vector<std::string> errors = log_.errors();
    return std::any_of(errors.begin(), errors.end(),
                       [&](const std::string& e) { return e.find(text) != std::string::npos; });
  };

  reject_ = true;
  filter_.DropService();
  ASSERT_TRUE(WaitFor([&] { return observer_.failed == 1; }));
  EXPECT_FALSE(scanner_->IsOpen());
  EXPECT_TRUE(logged("the service runs unprotected: the scanner could not be restarted: "));
  EXPECT_TRUE(logged("; trying again in 1 s"));
  const int after_first = filter_.service_connections();
  // The second attempt, a second later, fails too: it says when the third comes.
  ASSERT_TRUE(WaitFor([&] { return logged("; trying again in 2 s"); }));
  EXPECT_EQ(filter_.service_connections(), after_first + 1) << "one connection per attempt";
  EXPECT_EQ(observer_.failed, 1) << "the outage is announced once";
  reject_ = false;
  ASSERT_TRUE(WaitFor([&] { return observer_.running == 1; }) ||
              WaitFor([&] { return observer_.running == 1; }));
  EXPECT_TRUE(scanner_->IsOpen());
  EXPECT_EQ(filter_.service_connections(), after_first + 2);
  EXPECT_TRUE(logged(") with the setting in force after 2 failed attempts"));
  ASSERT_TRUE(filter_.WaitCredits(6));
  ASSERT_TRUE(filter_.Send(testing::MakeRequest(9, 1000)));
  EXPECT_EQ(filter_.Replies(1).size(), 1u) << "it judges again";

  // Another outage; a Close while it waits for its next attempt ends the attempts.
  reject_ = true;
  filter_.DropService();
  ASSERT_TRUE(WaitFor([&] { return observer_.failed == 2; }));
  scanner_->Close();
  const int closed_with = filter_.service_connections();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(filter_.service_connections(), closed_with) << "no attempt after the Close";
  EXPECT_FALSE(scanner_->IsOpen());
  EXPECT_EQ(observer_.running, 1);
}

// A loss reported by the threads of a link that a start has replaced since (here as that
// start hands the link over and they see it go) leaves the new link alone.
TEST_F(ScannerObserverTest, ALossReportedByAReplacedLinkLeavesTheNewLinkAlone) {
  struct StaleReporter : ScannerObserver {
    CScanner* scanner = nullptr;
    std::atomic<int> closing{0}, restarted{0};
    void OnScannerClosing() override {
      if (++closing == 1) scanner->OnLinkLost("the link that is being replaced");
    }
    void OnScannerRestarted(bool) override { ++restarted; }
  } reporter;
  reporter.scanner = scanner_.get();
  struct Forget {
    CScanner* scanner;
    ~Forget() { scanner->SetObserver(nullptr); }
  } forget{scanner_.get()};
  scanner_->SetObserver(&reporter);
  scanner_->Open(Setting(false), &factory_, &log_);
  ASSERT_TRUE(filter_.WaitCredits(6));
  // Time for a restart of the new link, which must not come.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(reporter.closing, 1);
  EXPECT_EQ(reporter.restarted, 0);
  EXPECT_EQ(filter_.service_connections(), 2);
  const std::vector<std::string> errors = log_.errors();
  EXPECT_FALSE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return e.find("restarting") != std::string::npos;
  }));
  EXPECT_TRUE(scanner_->IsOpen());
}

// An administrator's start that fails while the scanner is out after losing its filter
// leaves its recovery on: the user interfaces hear once that protection stopped, and once
// the cause is gone the scanner runs again by itself with the setting and handlers it ran
// with (the administrator's handlers are gone by then). The parameter is when the start
// comes: between two failed recovery attempts, or while the restart waits for a filter
// that did not take the hand-over to end.
enum class StartDuringOutage { kBetweenAttempts, kWhileTheFilterEnds };

class ScannerFailedStartDuringOutageTest
    : public ScannerObserverTest,
      public ::testing::WithParamInterface<StartDuringOutage> {
 protected:
  // The restart waits up to 3 s for a filter that did not take the hand-over.
  ScannerFailedStartDuringOutageTest() : ScannerObserverTest(3000) {}
};

TEST_P(ScannerFailedStartDuringOutageTest, LeavesTheRecoveryOn) {
  reject_ = true;
  if (GetParam() == StartDuringOutage::kBetweenAttempts) {
    filter_.DropService();
    ASSERT_TRUE(WaitFor([&] { return observer_.failed == 1; }));
  } else {
    refuse_handover_ = true;
    filter_.DropService();
    // Handed over in vain: the restart now waits for the filter without the lock.
    ASSERT_TRUE(WaitFor([&] { return observer_.closing == 1; }));
    EXPECT_EQ(observer_.failed, 0);
  }
  {
    // The administrator's start fails for the same cause; its handlers go when it returns.
    auto handlers = std::make_unique<BlockFactory>();
    EXPECT_THROW(scanner_->Open(Setting(true), handlers.get(), &log_), CScannerException);
  }
  EXPECT_FALSE(scanner_->IsOpen());
  EXPECT_EQ(observer_.failed, 1) << "the user interfaces hear once that protection stopped";
  // The cause goes away: the recovery brings protection back by itself.
  reject_ = false;
  refuse_handover_ = false;
  ASSERT_TRUE(WaitFor([&] { return observer_.running == 1; }) ||
              WaitFor([&] { return observer_.running == 1; }));
  EXPECT_TRUE(scanner_->IsOpen());
  EXPECT_EQ(observer_.failed, 1);
  EXPECT_FALSE(scanner_->unload_protect()) << "the setting it ran with";
  ASSERT_TRUE(filter_.WaitCredits(6));
  ASSERT_TRUE(filter_.Send(testing::MakeRequest(9, 1000)));
  const auto replies = filter_.Replies(1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].reply.verdict, VerdictNextGroup) << "the handlers it ran with";
}

INSTANTIATE_TEST_SUITE_P(Moments, ScannerFailedStartDuringOutageTest,
                         ::testing::Values(StartDuringOutage::kBetweenAttempts,
                                           StartDuringOutage::kWhileTheFilterEnds));

}  // namespace
}  // namespace tolvan
