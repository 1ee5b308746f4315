// End-to-end: a real TolvanFilter daemon on a scratch tmpfs, a test client on its port, and
// openers in child processes. Root only; every test stops the daemon it started.
#include "driver/filter/filter_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "common/utf16.h"
#include "driver/filter/filter_engine.h"
#include "driver/filter/testing/daemon_process.h"
#include "driver/filter/testing/filter_daemon_fixture.h"
#include "driver/core/record_fixtures.h"
#include "driver/filter/port_client.h"
#include "platform/filter_launcher.h"
#include "platform/mount_scratch.h"

namespace tolvan {
namespace {

using testing::DaemonProcess;
using fixtures::AccessRecord;
using fixtures::PathRecord;
using testing::TempRuntimeDir;

std::u16string PathOf16(const ScanRequest& r) { return std::u16string(PathOf(r)); }

using FilterDaemonTest = testing::FilterDaemonFixture;
using testing::OpenInChild;

TEST_F(FilterDaemonTest, WriteIsBlockedWithEpermAndReadIsAllowed) {
  Start(Rule(1000, scratch_.dir() + "/secret*", OpBlock, AccessWrite));
  struct Case {
    const char* mode;
    int expected;
  } cases[] = {{"r", 0}, {"w", EPERM}, {"rw", EPERM}, {"rt", EPERM}, {"wa", EPERM}, {"rc", EPERM}};
  for (const Case& c : cases) EXPECT_EQ(OpenInChild(secret_, c.mode), c.expected) << c.mode;
  EXPECT_EQ(OpenInChild(plain_, "w"), 0);
  // A denied creation with O_EXCL leaves nothing behind. Without O_EXCL the open may have
  // found the file there, so the (empty) file stays; an existing file is never removed.
  const std::string created = scratch_.dir() + "/secret-new";
  EXPECT_EQ(OpenInChild(created, "wcx"), EPERM);
  EXPECT_FALSE(std::filesystem::exists(created));
  EXPECT_EQ(OpenInChild(created, "wc"), EPERM);
  ASSERT_TRUE(std::filesystem::exists(created));
  EXPECT_EQ(std::filesystem::file_size(created), 0u);
  EXPECT_TRUE(std::filesystem::exists(secret_));
}

TEST_F(FilterDaemonTest, OnlyAnOpenThatCertainlyCreatedTheFileSaysSoOrRemovesIt) {
  Start(Rule(1000, scratch_.dir() + "/secret*", OpAsk));
  ASSERT_EQ(service_.PostRead(), 0);
  struct Case {
    const char* what;
    bool exists_before;  // as an empty file made a moment ago, as a new file looks
    const char* mode;
    uint32_t access;
    bool exists_after;
  } cases[] = {
      {"existing, O_CREAT", true, "wc", AccessWrite, true},
      {"new, O_CREAT", false, "wc", AccessWrite, true},
      {"new, O_CREAT | O_EXCL", false, "wcx", AccessWrite | AccessCreated, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = scratch_.dir() + "/secret-" + std::to_string(++n);
    if (c.exists_before) scratch_.WriteFile("secret-" + std::to_string(n), "");
    Opener o;
    OpenLater(&o, path, c.mode);
    ScanRequestMessage m;
    ASSERT_EQ(service_.Receive(&m, 5000), 0) << c.what;
    EXPECT_EQ(m.request.access_flags, c.access) << c.what;
    EXPECT_EQ(service_.Reply(m, VerdictBlock, 0, /*post_read=*/true), 0);
    EXPECT_EQ(Join(&o), EPERM) << c.what;
    EXPECT_EQ(std::filesystem::exists(path), c.exists_after) << c.what;
  }
}

// A user who makes and opens files without end gets no more ignore marks than the bound
// (each one costs root's mark budget and pins an inode): past it the opens are judged, and
// answered all the same, until a new table drops the marks and starts a new count.
TEST_F(FilterDaemonTest, IgnoreMarksStopAtTheirBoundUntilTheTableChanges) {
  const std::string many = scratch_.dir() + "/many";
  ASSERT_TRUE(std::filesystem::create_directory(many));
  const std::vector<DriverRuleRecord> rule = Rule(1000, "*.SECRET", OpBlock);
  Start(rule);
  ASSERT_TRUE(LogHas("a pattern without a literal folder: every open"));
  // One child makes them all (each creating open is judged and gets its ignore mark).
  const uint64_t count = FilterDaemon::kMaxIgnoreMarks + 100;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char path[4096];
    for (uint64_t i = 0; i < count; ++i) {
      std::snprintf(path, sizeof(path), "%s/%llu", many.c_str(),
                    static_cast<unsigned long long>(i));
      int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) _exit(1);
      close(fd);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an open failed";
  ASSERT_TRUE(LogHas("100000 ignore marks set: no more until the table changes"));
  const std::string late = many + "/0";
  EXPECT_EQ(OpenInChild(late, "r"), 0);
  daemon_.Signal(SIGUSR1);
  EXPECT_TRUE(LogHas("waiting, 100000 ignore marks set ("));
  EXPECT_FALSE(LogHas("waiting, 100001 ignore marks set", 0));

  ASSERT_EQ(control_.Upload(rule), 0);
  bool counted_anew = false;
  for (int waited = 0; waited < 5000 && !counted_anew; waited += 200) {
    EXPECT_EQ(OpenInChild(many + "/1", "r"), 0);
    daemon_.Signal(SIGUSR1);
    counted_anew = LogHas("waiting, 1 ignore marks set (", 200);
  }
  EXPECT_TRUE(counted_anew) << "the count did not start again with the new table";
}

TEST_F(FilterDaemonTest, AFolderOpenIsJudgedLikeAFileOpen) {
  const std::string folder = scratch_.dir() + "/secret-folder";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  std::vector<DriverRuleRecord> records = Rule(1000, folder, OpAsk);
  for (const DriverRuleRecord& r : Rule(1001, folder + "-file", OpAsk)) records.push_back(r);
  Start(records);
  ASSERT_EQ(service_.PostRead(), 0);
  // The folder that holds both is no record's: after its first open, its opens stop
  // coming (an ignore mark); that must not hold back the opens of what it holds.
  EXPECT_EQ(OpenInChild(scratch_.dir(), "r"), 0);
  EXPECT_EQ(OpenInChild(scratch_.dir(), "r"), 0);
  daemon_.Signal(SIGUSR1);
  EXPECT_TRUE(LogHas("1 ignore marks set"));
  Opener o;
  OpenLater(&o, folder, "r");
  ScanRequestMessage m;
  ASSERT_EQ(service_.Receive(&m, 5000), 0) << "the folder's open was not judged";
  EXPECT_EQ(PathOf16(m.request), ToUtf16(folder));
  EXPECT_EQ(m.request.access_flags, 0u);
  EXPECT_EQ(service_.Reply(m, VerdictBlock, 0, /*post_read=*/true), 0);
  EXPECT_EQ(Join(&o), EPERM);
  OpenLater(&o, folder + "-file", "wc");
  ASSERT_EQ(service_.Receive(&m, 5000), 0) << "a file beside the folder was not judged";
  EXPECT_EQ(m.request.group_id, 1001u);
  EXPECT_EQ(service_.Reply(m, VerdictAllow, 0, /*post_read=*/true), 0);
  EXPECT_EQ(Join(&o), 0);
}

TEST_F(FilterDaemonTest, TheServiceJudgesWhatTheTableAsks) {
  Start(Rule(1000, scratch_.dir() + "/secret*", OpAsk));
  ASSERT_EQ(service_.PostRead(), 0);
  Opener o;
  OpenLater(&o, secret_, "w");
  ScanRequestMessage m;
  ASSERT_EQ(service_.Receive(&m, 5000), 0);
  const ScanRequest& r = m.request;
  EXPECT_EQ(r.size, kScanRequestSize);
  EXPECT_EQ(r.flags, FlagRequest);
  EXPECT_EQ(r.event_type, EventFile);
  EXPECT_EQ(r.group_id, 1000u);
  EXPECT_EQ(r.access_flags, AccessWrite);
  EXPECT_EQ(r.process_id, r.thread_id);  // a single-threaded opener
  EXPECT_NE(r.process_id, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(PathOf16(r), ToUtf16(secret_));
  EXPECT_EQ(r.data_length, 0u);
  // The reply posts the next read in the same message: the read below needs no other.
  EXPECT_EQ(service_.Reply(m, VerdictBlock, 0, /*post_read=*/true), 0);
  EXPECT_EQ(Join(&o), EPERM);

  OpenLater(&o, secret_, "r");
  ASSERT_EQ(service_.Receive(&m, 5000), 0);
  EXPECT_EQ(m.request.access_flags, 0u);
  EXPECT_EQ(service_.Reply(m, VerdictAllow), 0);
  EXPECT_EQ(Join(&o), 0);
}

TEST_F(FilterDaemonTest, OpensFromOtherThreadsCarryTheirThreadAndTheirFlags) {
  Start(Rule(1000, scratch_.dir() + "/secret*", OpAsk));
  ASSERT_EQ(service_.PostRead(), 0);
  std::atomic<int> status{-100};
  // Two threads besides the opener's main thread, each writing twice: the second open of a
  // thread is read through what the filter remembered of the first.
  std::thread runner(
      [&] { status = testing::RunOpener({"--threads", "2", "--repeat", "2", "w", secret_}); });
  uint32_t process = 0;
  for (int i = 0; i < 4; ++i) {
    ScanRequestMessage m;
    ASSERT_EQ(service_.Receive(&m, 5000), 0) << i;
    EXPECT_EQ(m.request.access_flags, AccessWrite) << i;
    EXPECT_NE(m.request.thread_id, m.request.process_id) << i;
    if (i == 0) process = m.request.process_id;
    EXPECT_EQ(m.request.process_id, process) << i;
    EXPECT_EQ(service_.Reply(m, VerdictAllow, 0, /*post_read=*/true), 0);
  }
  runner.join();
  EXPECT_EQ(status, 0);
}

TEST_F(FilterDaemonTest, AnExecIsJudgedOnce) {
  Start(Rule(1000, tool_, OpAsk));
  ASSERT_EQ(service_.PostRead(), 0);
  ASSERT_EQ(service_.PostRead(), 0);
  std::atomic<int> status{-100};
  std::thread runner([&] {
    status = testing::RunInChild([&] {
      execl(tool_.c_str(), tool_.c_str(), static_cast<char*>(nullptr));
      return 126;
    });
  });
  ScanRequestMessage m;
  ASSERT_EQ(service_.Receive(&m, 5000), 0);
  EXPECT_EQ(m.request.access_flags, AccessExecute);
  EXPECT_EQ(service_.Reply(m, VerdictAllow), 0);
  runner.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(service_.Receive(&m, 300), -1) << "the open half of the exec was judged again";
}

TEST_F(FilterDaemonTest, AnExecForgetsWhatWasCachedForTheProgramBefore) {
  // The opener, copied onto the watched filesystem so that its exec is seen.
  const std::string opener = scratch_.dir() + "/opener-copy";
  std::filesystem::copy_file(TOLVAN_FILTER_OPENER, opener);
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  Start(Rule(1000, scratch_.dir() + "/secret*", OpAskOrBlock));
  ASSERT_EQ(service_.PostRead(), 0);
  std::atomic<int> status{-100};
  std::thread runner([&] {
    status = testing::RunInChild([&] {
      execl(opener.c_str(), opener.c_str(), "--reexec", "w", secret_.c_str(),
            static_cast<char*>(nullptr));
      return 126;
    });
  });
  ScanRequestMessage m;
  ASSERT_EQ(service_.Receive(&m, 5000), 0);
  const uint32_t pid = m.request.process_id;
  EXPECT_EQ(service_.Reply(m, VerdictBlock, ReplyCacheable, /*post_read=*/true), 0);
  // The same process, now running its program anew, is asked again rather than blocked
  // by what was remembered about the program it ran before.
  ASSERT_EQ(service_.Receive(&m, 5000), 0) << "the cached verdict outlived the exec";
  EXPECT_EQ(m.request.process_id, pid);
  EXPECT_EQ(service_.Reply(m, VerdictAllow, 0, /*post_read=*/true), 0);
  runner.join();
  EXPECT_EQ(status, 0);
}

TEST_F(FilterDaemonTest, ACachedVerdictSparesTheService) {
  Start(Rule(1000, scratch_.dir() + "/secret*", OpAskOrBlock));
  ASSERT_EQ(service_.PostRead(), 0);
  std::atomic<int> second{-100};
  // The same process twice: the second open is decided from the cache.
  std::thread runner([&] { second = testing::RunOpener({"--repeat", "2", "w", secret_}); });
  ScanRequestMessage m;
  ASSERT_EQ(service_.Receive(&m, 5000), 0);
  EXPECT_EQ(service_.Reply(m, VerdictBlock, ReplyCacheable), 0);
  runner.join();
  EXPECT_EQ(second, EPERM);
  // Another process is asked again.
  ASSERT_EQ(service_.PostRead(), 0);
  Opener o;
  OpenLater(&o, secret_, "w");
  ASSERT_EQ(service_.Receive(&m, 5000), 0);
  EXPECT_EQ(service_.Reply(m, VerdictAllow), 0);
  EXPECT_EQ(Join(&o), 0);
}

TEST_F(FilterDaemonTest, ASilentServiceIsGivenUpAfter500msWithTheNoServiceVerdict) {
  // The missed deadline decides as if no service were connected: ask-or-block blocks, an
  // ask group is passed over.
  struct Case {
    uint32_t op;
    int expected;
  } cases[] = {{OpAskOrBlock, EPERM}, {OpAsk, 0}};
  for (const Case& c : cases) {
    Start(Rule(1000, scratch_.dir() + "/secret*", c.op));
    ASSERT_EQ(service_.PostRead(), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenInChild(secret_, "w"), c.expected) << c.op;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 450);
    EXPECT_LT(ms, 3000);
    Stop();
  }
}

TEST_F(FilterDaemonTest, AFloodOfOpenersAgainstABlockingRuleIsAllowedNothing) {
  // 1,000 openers at once (10 processes of 100 threads) write a file whose rule blocks
  // without a service. The service blocks whatever it is asked, at a pace that lets most
  // requests miss their deadline: a missed deadline must block too.
  Start(Rule(1000, scratch_.dir() + "/secret*", OpAskOrBlock, AccessWrite));
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread answering =
      AnswerEvery(&stop, &answered, [](const ScanRequestMessage&) { return VerdictBlock; }, 2);
  constexpr int kProcesses = 10;
  std::vector<std::thread> runners;
  std::vector<int> status(kProcesses, -100);
  for (int p = 0; p < kProcesses; ++p) {
    runners.emplace_back([&, p] {
      status[p] = testing::RunOpener({"--threads", "100", "--expect-denied", "w", secret_},
                                     300000);
    });
  }
  for (auto& r : runners) r.join();
  stop = true;
  answering.join();
  for (int p = 0; p < kProcesses; ++p)
    EXPECT_EQ(status[p], 0) << "opener process " << p << " (102: an open was allowed)";
  EXPECT_GT(answered, 0);
  std::ifstream in(secret_);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "secret");
}

TEST_F(FilterDaemonTest, DisconnectWhilePendingFallsBackToTheNoServiceRules) {
  struct Case {
    uint32_t op;
    int expected;
  } cases[] = {{OpAskOrBlock, EPERM}, {OpAsk, 0}};
  for (const Case& c : cases) {
    Start(Rule(1000, scratch_.dir() + "/secret*", c.op));
    ASSERT_EQ(service_.PostRead(), 0);
    ASSERT_EQ(service_.PostRead(), 0);
    Opener o;
    OpenLater(&o, secret_, "w");
    ScanRequestMessage m;
    ASSERT_EQ(service_.Receive(&m, 5000), 0);
    EXPECT_EQ(service_.Reply(m, VerdictPending), 0);
    ASSERT_EQ(service_.Receive(&m, 5000), 0);  // resent, now without time-out
    EXPECT_EQ(m.request.flags, FlagRequest | FlagNoTimeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // past 500 ms: still held
    service_.Close();
    EXPECT_EQ(Join(&o), c.expected) << c.op;
    // Without a service the table still decides, at once.
    EXPECT_EQ(OpenInChild(secret_, "w"), c.expected) << c.op;
    control_.Close();
    daemon_.Kill();
  }
}

TEST_F(FilterDaemonTest, UnloadIsRefusedWhileProtectedAndForcedOnRequest) {
  Start({});
  ASSERT_EQ(control_.Command(CmdUnloadProtectOn), 0);
  EXPECT_EQ(control_.Unload(false), kStatusFltDoNotDetach);
  daemon_.Signal(SIGTERM);
  EXPECT_EQ(daemon_.Wait(1500), -1) << "SIGTERM unloaded a protected filter";
  service_.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(control_.Unload(false), kStatusFltDoNotDetach);  // protection is still on
  EXPECT_EQ(control_.Unload(true), kStatusSuccess);
  EXPECT_EQ(daemon_.Wait(5000), 0);
  EXPECT_FALSE(std::filesystem::exists(runtime_.path() + platform::kFilterLockFileName));
}

TEST_F(FilterDaemonTest, UnprotectedFilterUnloadsOnSigterm) {
  Start({});
  service_.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  daemon_.Signal(SIGTERM);
  EXPECT_EQ(daemon_.Wait(5000), 0);
}

TEST_F(FilterDaemonTest, ASecondFilterRefusesToStartAndNamesTheHolder) {
  Start({});
  EXPECT_EQ(platform::FilterLockHolder(runtime_.path()), daemon_.pid());
  DaemonProcess second;
  ASSERT_TRUE(StartDaemon(&second));
  EXPECT_EQ(second.Wait(5000), 1);
  PortClient another;
  EXPECT_NE(another.Connect(runtime_.path(), PortRole::kService), 0)
      << "a second service connection was accepted";
}

// The lock is root's alone (a user who could open it could hold it, shared, and keep every
// filter from starting), also when an earlier start left it readable; and a moment's look at
// it, as FilterLockHolder takes, never keeps a filter from starting.
TEST_F(FilterDaemonTest, ItsLockIsPrivateAndALookAtItKeepsNoFilterFromStarting) {
  const std::string lock = runtime_.path() + platform::kFilterLockFileName;
  const int left = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(left, 0);
  fchmod(left, 0644);
  ASSERT_EQ(flock(left, LOCK_SH | LOCK_NB), 0);
  std::thread release([left] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flock(left, LOCK_UN);
    close(left);
  });
  Start({});
  release.join();
  EXPECT_EQ(platform::FilterLockHolder(runtime_.path()), daemon_.pid());
  struct stat facts {};
  ASSERT_EQ(stat(lock.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0600u);
  EXPECT_EQ(facts.st_uid, 0u);
}

TEST_F(FilterDaemonTest, ABurstOfConcurrentOpensNeverHangs) {
  Start(Rule(1000, scratch_.dir() + "/secret*", OpAsk, AccessWrite));
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread answering = AnswerEvery(&stop, &answered, [](const ScanRequestMessage& m) {
    return (m.request.thread_id & 1) ? VerdictBlock : VerdictAllow;
  });
  constexpr int kChildren = 10;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> runners;
  std::atomic<int> bad{0};
  for (int c = 0; c < kChildren; ++c) {
    runners.emplace_back([&] {
      // 100 threads, each opening the protected and the unprotected file for writing.
      // A generous bound: a hang never ends, a loaded machine is merely slow.
      if (testing::RunOpener({"--threads", "100", "--any", "w", secret_, plain_}, 120000) != 0)
        ++bad;
    });
  }
  for (auto& r : runners) r.join();
  stop = true;
  answering.join();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  EXPECT_EQ(bad, 0);
  EXPECT_GT(answered, 0);
  EXPECT_LT(seconds, 120);
}

TEST_F(FilterDaemonTest, RegistryWritesAreJudgedByTheSameTable) {
  Start({PathRecord(1000, u"\\REGISTRY\\MACHINE\\SOFTWARE\\TOLVAN\\*", OpBlock, OpSkipGroup, 0,
                    EventRegistry)});
  PortClient registry;
  ASSERT_EQ(registry.Connect(runtime_.path(), PortRole::kRegistry), 0);
  auto request = std::make_unique<ScanRequest>();
  std::memset(request.get(), 0, sizeof(ScanRequest));
  request->size = kScanRequestSize;
  request->event_type = EventRegistry;
  request->process_id = 1;  // not the service, not the filter
  std::u16string key = u"\\REGISTRY\\MACHINE\\SOFTWARE\\TOLVAN\\Value";
  request->path_length = static_cast<uint16_t>(key.size());
  std::memcpy(request->path, key.data(), key.size() * 2);
  EXPECT_EQ(registry.Judge(*request), VerdictBlock);
  key = u"\\REGISTRY\\MACHINE\\SOFTWARE\\OTHER\\Value";
  request->path_length = static_cast<uint16_t>(key.size());
  std::memcpy(request->path, key.data(), key.size() * 2);
  EXPECT_EQ(registry.Judge(*request), VerdictAllow);
}

TEST_F(FilterDaemonTest, AMalformedMessageClosesOnlyThatConnection) {
  Start({});
  // A message the envelope does not know ends that connection, not the daemon.
  std::string error;
  int fd = platform::ConnectSeqPacket(runtime_.path() + std::string(kPortName), &error);
  ASSERT_GE(fd, 0) << error;
  const char junk[] = "not an envelope";
  ASSERT_EQ(platform::SendMessage(fd, junk, sizeof(junk), 1000), 0);
  char buffer[64];
  EXPECT_EQ(platform::ReceiveMessage(fd, buffer, sizeof(buffer), 2000), 0);  // closed
  close(fd);
  EXPECT_EQ(control_.Command(CmdGetVersion), static_cast<int64_t>(kDriverVersion));
  EXPECT_TRUE(daemon_.running());
}

TEST_F(FilterDaemonTest, CachedVerdictsLeaveTheCacheWhenTheirProcessExits) {
  Start(Rule(1000, scratch_.dir() + "/secret*", OpAskOrBlock));
  ASSERT_EQ(service_.PostRead(), 0);
  // The opener stays a while after its open, so its verdict is seen cached while it lives.
  Opener o;
  o.thread = std::thread(
      [&o, this] { o.result = testing::RunOpener({"--hold-ms", "3000", "w", secret_}); });
  ScanRequestMessage m;
  ASSERT_EQ(service_.Receive(&m, 5000), 0);
  ASSERT_EQ(service_.Reply(m, VerdictBlock, ReplyCacheable), 0);
  daemon_.Signal(SIGUSR1);
  EXPECT_TRUE(LogHas("statistics: 1 cached verdicts"));
  EXPECT_EQ(Join(&o), EPERM);
  // The exit is noticed on the loop's next turns; ask until it shows.
  bool purged = false;
  for (int i = 0; i < 25 && !purged; ++i) {
    daemon_.Signal(SIGUSR1);
    purged = LogHas("statistics: 0 cached verdicts", 200);
  }
  EXPECT_TRUE(purged);
}

TEST_F(FilterDaemonTest, AStalledLoopLosesTheGroupAndReportsTheMachineUnprotected) {
  Start(Rule(1000, scratch_.dir() + "/secret*", OpBlock, AccessWrite),
        {"--watchdog-ms", "1000", "--test-stall"});
  EXPECT_EQ(OpenInChild(secret_, "w"), EPERM);
  daemon_.Signal(SIGUSR2);
  ASSERT_TRUE(LogHas("the event loop stops answering"));
  // The open waits on the stalled loop until the watchdog closes the group; the kernel
  // then lets it through.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenInChild(secret_, "w"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(LogHas("UNPROTECTED"));
  EXPECT_EQ(daemon_.Wait(5000), 1);  // a failure: systemd restarts the filter
}

TEST_F(FilterDaemonTest, SigtermUnloadsAProtectedFilterOnlyWhenTheSystemShutsDown) {
  // systemctl as the daemon finds it on its PATH tells it what the system is doing.
  const std::string bin = runtime_.path() + "bin";
  std::filesystem::create_directory(bin);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  struct Case {
    const char* system_state;
    int exit_status;  // -1: still running
  } cases[] = {{"running", -1}, {"stopping", 0}};
  for (const Case& c : cases) {
    {
      std::ofstream script(bin + "/systemctl");
      script << "#!/bin/sh\necho " << c.system_state << "\n";
    }
    chmod((bin + "/systemctl").c_str(), 0755);
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    Start({});
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_EQ(control_.Command(CmdUnloadProtectOn), 0);
    daemon_.Signal(SIGTERM);
    EXPECT_EQ(daemon_.Wait(3000), c.exit_status) << c.system_state;
    if (c.exit_status != 0) {
      EXPECT_TRUE(LogHas("unload requested by a stop signal refused")) << c.system_state;
    }
    Stop();
  }
  EXPECT_TRUE(LogHas("unloading (forced) on request of system shutdown"));
}

TEST_F(FilterDaemonTest, ANewMountBelowTheWatchedFolderIsMarkedAsItAppears) {
  Start({}, {"--mounts-under", scratch_.dir()});
  platform::ScratchMount later(scratch_.dir());
  ASSERT_TRUE(later.ok()) << later.error();
  const std::string secret = later.WriteFile("secret.txt", "secret");
  ASSERT_EQ(control_.Upload(Rule(1000, later.dir() + "/secret*", OpBlock, AccessWrite)), 0);
  // Marked a moment after it appears.
  int result = 0;
  for (int i = 0; i < 50 && result != EPERM; ++i) {
    result = OpenInChild(secret, "w");
    if (result != EPERM) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(result, EPERM);
  EXPECT_TRUE(LogHas("intercepting opens on " + later.dir()));
}

TEST_F(FilterDaemonTest, ANonRootPeerIsRefusedOnThePort) {
  Start({});
  // As the daemon makes it (mode 0600), others cannot reach the socket; opened wide by
  // mistake, the daemon still refuses them by the credentials of the connection.
  chmod(runtime_.path().c_str(), 0755);
  for (bool wide : {false, true}) {
    if (wide) chmod((runtime_.path() + std::string(kPortName)).c_str(), 0666);
    int status = testing::RunInChild([this] {
      if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
      PortClient client;
      return client.Connect(runtime_.path(), PortRole::kControl, 500) == 0 ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << (wide ? "mode 0666" : "mode 0600");
  }
  EXPECT_TRUE(LogHas("refused a port connection from uid 65534"));
  EXPECT_EQ(control_.Command(CmdGetVersion), static_cast<int64_t>(kDriverVersion));
}

}  // namespace
}  // namespace tolvan
