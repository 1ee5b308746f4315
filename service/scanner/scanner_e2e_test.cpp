// The whole protection path as root: the real TolvanFilter on a tmpfs this test mounts
// itself, the scanner with the real judges in this test process (or in a child that
// plays the service and is killed), and openers run as programs of their own, so the
// process facts the judges see are real. Every test stops the filter it started, also
// when it fails: the daemon is a child that dies with the test, and the teardown kills
// whatever still holds the filter's lock.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/filter/testing/daemon_process.h"
#include "platform/device_map.h"
#include "platform/file_facts.h"
#include "platform/filter_launcher.h"
#include "platform/mount_scratch.h"
#include "platform/process_info.h"
#include "platform/registry_fake.h"
#include "service/scanner/access_check_manager.h"
#include "service/scanner/fake_filter_port_testing.h"
#include "service/scanner/scanner.h"
#include "service/scanner/scanner_exception.h"
#include "service/scanner/scanner_path_form.h"
#include "service/scanner/scanner_scan_file_processor.h"

namespace tolvan {
namespace {

using std::chrono::milliseconds;
using tolvan::testing::DaemonProcess;
using tolvan::testing::TempRuntimeDir;

// Waits up to two seconds for `done`.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return done();
}

class ScannerEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a tmpfs and runs TolvanFilter";
    if (!mount_.ok()) GTEST_SKIP() << "needs root: " << mount_.error();
    ASSERT_FALSE(runtime_.path().empty());
    secret_ = mount_.WriteFile("secret.txt", "secret\n");
    std::filesystem::create_directory(mount_.dir() + "/shared");
    shared_ = mount_.WriteFile("shared/x.txt", "shared\n");
    // Three programs that differ only by their path, as the judges know programs: one
    // nobody knows, one on the first rule's accepted list, one on the black list. They
    // live outside the scratch mount, so starting them is never filtered.
    for (const char* name : {"intruder", "accepted", "blacklisted"}) {
      const std::string path = runtime_.path() + name;
      std::filesystem::copy_file(TOLVAN_FILTER_OPENER, path);
      chmod(path.c_str(), 0755);
    }
    options_.program = TOLVAN_FILTER_PROGRAM;
    options_.arguments = {"--mount", mount_.dir()};
    options_.runtime_dir = runtime_.path();
  }

  void TearDown() override {
    scanner_.reset();
    daemon_.Kill();
    // A filter the scanner started itself is no child of this test.
    if (!runtime_.path().empty()) {
      const int holder = platform::FilterLockHolder(runtime_.path());
      if (holder > 0) kill(holder, SIGKILL);
      platform::WaitForFilterLock(runtime_.path(), false, 5000);
    }
  }

  // TolvanFilter on the scratch mount, as a child of this test (it dies with the test).
  void StartFilter() {
    ASSERT_TRUE(daemon_.Exec(TOLVAN_FILTER_PROGRAM, options_.arguments, runtime_.path(),
                             runtime_.path() + "filter.log"));
    ASSERT_TRUE(platform::WaitForFilterLock(runtime_.path(), true, 10000));
  }

  // Two rules over the scratch mount, both watching writes only, neither asking anybody
  // (RuntimeRuleUpdate 0): rule 0 (group 1000) covers everything and accepts "accepted";
  // rule 1 (group 1001) covers shared/ and accepts nobody. "blacklisted" is on the black
  // list. Judges and rules run in the calling process.
  void StartScanner(bool unload_protect) {
    auto covers_all = std::make_shared<JudgeRule>();
    covers_all->name = "All";
    covers_all->runtime_rule_update = false;
    covers_all->accept_service = false;  // the openers run as root
    covers_all->accept_programs.Add(runtime_.path() + "accepted");
    auto covers_shared = std::make_shared<JudgeRule>();
    covers_shared->name = "Shared";
    covers_shared->runtime_rule_update = false;
    covers_shared->accept_service = false;
    JudgeRuleSet judge_rules;
    judge_rules.rules = {covers_all, covers_shared};
    judge_rules.block_programs.Add(runtime_.path() + "blacklisted");
    manager_ = std::make_unique<CScannerAccessCheckManager>(
        SystemJudgeEnvironment(), &platform::SystemFileFacts(), &registry_);
    manager_->SetCompiledRules(std::move(judge_rules));

    ScannerStartSetting setting;
    setting.global_unload_protect = unload_protect;
    DriverRuleSource all;
    all.read_access = false;
    all.write_access = true;
    all.protect_paths = {mount_.dir() + "/*"};
    all.unload_protect = true;
    DriverRuleSource shared = all;
    shared.protect_paths = {mount_.dir() + "/shared/*"};
    setting.rules = {all, shared};
    setting.no_user = {{}, {}};

    question_ = std::make_unique<NoUserQuestion>(setting.no_user, &log_);
    factory_ = std::make_unique<ScanFileProcessorFactory>(
        ScanFileShared{manager_.get(), &platform::SystemProcessFacts(),
                       &platform::SystemDeviceMap(), question_.get(), &log_});
    scanner_ = std::make_unique<CScanner>(options_, &paths_);
    scanner_->Open(std::move(setting), factory_.get(), &log_);
  }

  // Runs the opener copy `program` ("intruder", ...) with `args`; its exit status is 0 or
  // the errno of its failed opens.
  int Open(const std::string& program, const std::vector<std::string>& args) {
    DaemonProcess opener;
    if (!opener.Exec(runtime_.path() + program, args, "")) return -1;
    return opener.Wait(10000);
  }

  platform::ScratchMount mount_;
  TempRuntimeDir runtime_;
  DaemonProcess daemon_;
  std::string secret_, shared_;
  FilterLinkOptions options_;
  platform::FakeRegistry registry_;  // empty: no rule here judges the registry
  testing::RecordingLogWriter log_;
  ScannerPathForm paths_{platform::SystemDeviceMap()};
  std::unique_ptr<CScannerAccessCheckManager> manager_;
  std::unique_ptr<NoUserQuestion> question_;
  std::unique_ptr<ScanFileProcessorFactory> factory_;
  std::unique_ptr<CScanner> scanner_;
};

TEST_F(ScannerEndToEndTest, RulesJudgeOpensThroughTheServiceAndAnOrderlyStopUnloads) {
  StartFilter();
  StartScanner(true);
  ASSERT_TRUE(scanner_->IsOpen());

  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> mode;  // opener arguments before the file
    const std::string& file;
    int status;       // the opener's exit status: 0, or the errno of its opens
    uint64_t judged;  // requests the service answered
    bool logged;      // one "Block" entry naming the file and the program
  };
  const Case cases[] = {
      {"unknown program writes: blocked and logged", "intruder", {"w"}, secret_, EPERM, 1, true},
      {"a read, which the rule does not watch: the filter lets it pass alone", "intruder",
       {"r"}, secret_, 0, 0, false},
      {"accepted program writes: next group, and no later rule covers the file", "accepted",
       {"w"}, secret_, 0, 1, false},
      {"accepted program writes under shared/: next group, the later rule blocks", "accepted",
       {"w"}, shared_, EPERM, 2, true},
      {"black-listed program opens twice: the second verdict comes from the filter's cache",
       "blacklisted", {"--repeat", "2", "w"}, secret_, EPERM, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t answered = scanner_->answered();
    const size_t logged = log_.entries().size();
    std::vector<std::string> args = c.mode;
    args.push_back(c.file);
    EXPECT_EQ(Open(c.program, args), c.status);
    std::vector<std::string> expected_log;
    if (c.logged) expected_log.push_back("Block " + c.file + " " + runtime_.path() + c.program);
    // The count and the log entry follow the reply: wait for them, then make sure no more
    // requests come.
    Eventually([&] {
      return scanner_->answered() >= answered + c.judged &&
             log_.entries().size() >= logged + expected_log.size();
    });
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(scanner_->answered() - answered, c.judged);
    const std::vector<std::string> entries = log_.entries();
    EXPECT_EQ(std::vector<std::string>(entries.begin() + logged, entries.end()), expected_log);
  }
  EXPECT_EQ(log_.errors(), std::vector<std::string>{});

  // An orderly stop: unload protection off, the filter unloads, nothing is filtered.
  scanner_->Close();
  EXPECT_FALSE(scanner_->IsOpen());
  EXPECT_NE(daemon_.Wait(10000), -1) << "the filter did not unload";
  EXPECT_EQ(Open("intruder", {"w", secret_}), 0);
}

TEST_F(ScannerEndToEndTest, KilledServiceUnderUnloadProtectionLeavesTheFilterBlocking) {
  StartFilter();
  // The service is a child: it starts the scanner, says so, and is killed.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  DaemonProcess service;
  ASSERT_TRUE(service.Fork([&] {
    close(ready[0]);
    try {
      StartScanner(true);
    } catch (const std::exception&) {
      return 1;
    }
    const char ok = 1;
    if (write(ready[1], &ok, 1) != 1) return 2;
    for (;;) pause();
  }));
  close(ready[1]);
  char ok = 0;
  const bool started = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  ASSERT_TRUE(started) << "the scanner did not start in the service process";
  // While the service answers, the accepted program writes.
  EXPECT_EQ(Open("accepted", {"w", secret_}), 0);
  service.Signal(SIGKILL);
  EXPECT_EQ(service.Wait(5000), -2);

  // The filter stays with its table; with nobody to ask, ask-or-block groups block, and
  // what the table settles alone (a read) still passes.
  EXPECT_TRUE(daemon_.running());
  EXPECT_EQ(Open("intruder", {"w", secret_}), EPERM);
  EXPECT_EQ(Open("accepted", {"w", secret_}), EPERM);
  EXPECT_EQ(Open("intruder", {"r", secret_}), 0);
  EXPECT_TRUE(daemon_.running());

  // The next service connects (no hand-over came before it): until its upload replaces
  // the table, the table keeps blocking.
  platform::FilterPortClient next;
  std::string error;
  ASSERT_EQ(next.Connect(runtime_.path() + std::string(kPortName), PortRole::kService, 5000,
                         &error),
            0)
      << error;
  EXPECT_EQ(Open("intruder", {"w", secret_}), EPERM) << "the connect switched scanning off";
  EXPECT_EQ(Open("accepted", {"w", secret_}), EPERM);
  EXPECT_TRUE(daemon_.running());
}

// Rules enough for twice the records the filter's table holds.
ScannerStartSetting SettingTooLargeFor(const std::string& folder) {
  ScannerStartSetting setting;
  DriverRuleSource rule;
  rule.protect_paths = {folder + "/*"};
  setting.rules.assign(kMaxRuleRecords, rule);  // two records each
  setting.no_user.resize(setting.rules.size());
  setting.global_unload_protect = true;
  return setting;
}

TEST_F(ScannerEndToEndTest, StartWithATableTheFilterCannotHoldFailsAndOnlyCloseUnloads) {
  // No filter runs: the scanner starts it from its program file.
  CScanner scanner(options_, &paths_);
  try {
    scanner.Open(SettingTooLargeFor(mount_.dir()), nullptr, &log_);
    ADD_FAILURE() << "the start went through";
  } catch (const CScannerException& e) {
    EXPECT_NE(std::string(e.what()).find("AddRule"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(scanner.IsOpen());
  // Scanning never went on: nothing is filtered, and the filter waits for the next start
  // or for the close.
  EXPECT_EQ(Open("intruder", {"w", secret_}), 0);
  EXPECT_GT(platform::FilterLockHolder(runtime_.path()), 0);
  scanner.Close();
  EXPECT_TRUE(platform::WaitForFilterLock(runtime_.path(), false, 10000));
  EXPECT_EQ(Open("intruder", {"w", secret_}), 0);
}

TEST_F(ScannerEndToEndTest, RestartWithATableTheFilterCannotHoldKeepsTheRulesInForce) {
  StartFilter();
  StartScanner(false);
  ASSERT_TRUE(scanner_->IsOpen());
  ASSERT_EQ(Open("intruder", {"w", secret_}), EPERM);
  ASSERT_EQ(Open("accepted", {"w", secret_}), 0);
  // Handlers that would allow everything: they must never answer.
  struct AllowAll : ScannerRequestProcessorFactory {
    std::unique_ptr<ScannerRequestProcessor> CreateProcessor() override {
      struct Allow : ScannerRequestProcessor {
        void Process(const ScanRequest&, CScannerRequestReply& reply) override {
          reply.ReplyRequest(VerdictAllow, 0);
        }
      };
      return std::make_unique<Allow>();
    }
  } allow_all;
  try {
    scanner_->Open(SettingTooLargeFor(mount_.dir()), &allow_all, &log_);
    ADD_FAILURE() << "the restart went through";
  } catch (const CScannerException& e) {
    EXPECT_NE(std::string(e.what()).find(kTextPreviousSettingKept), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(scanner_->IsOpen());
  EXPECT_TRUE(daemon_.running()) << "the filter was unloaded";
  EXPECT_EQ(Open("intruder", {"w", secret_}), EPERM);
  EXPECT_EQ(Open("accepted", {"w", secret_}), 0);
  EXPECT_EQ(Open("accepted", {"w", shared_}), EPERM) << "the previous second rule";
  scanner_->Close();
  EXPECT_NE(daemon_.Wait(10000), -1) << "the filter did not unload";
}

}  // namespace
}  // namespace tolvan
