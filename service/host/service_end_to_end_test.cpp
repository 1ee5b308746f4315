// The service and TolvanCtl as a user runs them: real programs, temporary data and runtime
// folders, the channels in between. The filter is a stand-in of its port held by the test
// (it refuses to unload, so it stays for every restart), except in the protection test,
// where the service starts the real TolvanFilter on a scratch tmpfs (root only).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/authorizer.h"
#include "common/pipe_protocol.h"
#include "platform/filter_launcher.h"
#include "platform/local_socket.h"
#include "service/scanner/fake_filter_port_testing.h"

extern char** environ;

namespace tolvan {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

std::string DemoSetting(int unload_protect, bool with_rule = true) {
  std::string rule = with_rule ? "\t\t\t<Subnode name=\"ProtectRule\">\n"
                                 "\t\t\t\t<Subnode name=\"ProtectRule_0000\">\n"
                                 "\t\t\t\t\t<Subnode name=\"Name\"><Key name=\"Name\">デモ</Key></Subnode>\n"
                                 "\t\t\t\t</Subnode>\n"
                                 "\t\t\t</Subnode>\n"
                               : "";
  return "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
         "\t<Subnode name=\"CWorkspace\">\n\t\t<Subnode name=\"Setting\">\n" + rule +
         "\t\t\t<Subnode name=\"GlobalOption\"><Key name=\"UnloadProtect\">" +
         std::to_string(unload_protect) +
         "</Key></Subnode>\n\t\t</Subnode>\n\t</Subnode>\n</CWorkspaceClass>\n";
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvan-e2e-XXXXXX";
    base_ = mkdtemp(pattern);
    chmod(base_.c_str(), 0755);
    env_ = {"TOLVAN_DATA_DIR=" + base_ + "/data", "TOLVAN_RUNTIME_DIR=" + base_ + "/run",
            "PATH=/usr/bin:/bin"};
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    // A filter the service started outlives it (as a loaded driver would): end it here.
    int filter = platform::FilterLockHolder(base_ + "/run/");
    if (filter > 0 && filter != getpid()) {
      kill(filter, SIGKILL);
      WaitFor([&] { return platform::FilterLockHolder(base_ + "/run/") == 0; });
    }
    filter_.reset();
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    std::filesystem::remove_all(base_);
  }

  // Starts `program` with `args`, output to `out` (and errors to `out`.err). Its pid.
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::string path = std::string(TOLVAN_PROGRAM_DIR) + program;
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env_;
    std::vector<char*> envp;
    for (std::string& e : env_copy) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("ASAN_", 0) == 0 || std::string(*e).rfind("UBSAN_", 0) == 0) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  // Waits for `pid` to end (at most `limit`); its exit code, -1 when it did not end.
  int Wait(pid_t pid, std::chrono::milliseconds limit = 30000ms) {
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return -1;
    std::erase(children_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs TolvanCtl to its end; its exit code, with standard output in *out.
  int Ctl(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    std::string file = base_ + "/ctl" + std::to_string(++runs_);
    int code = Wait(Spawn("TolvanCtl", args, file));
    if (out) *out = ReadFile(file);
    if (err) *err = ReadFile(file + ".err");
    return code;
  }

  // The stand-in of the filter's port in the runtime folder, for the service to find.
  void StartFilterStandIn() {
    std::filesystem::create_directories(base_ + "/run");
    chmod((base_ + "/run").c_str(), 0755);
    filter_ = std::make_unique<testing::FakeFilterPort>(base_ + "/run/");
    filter_->unload_status = 0xC01C0010;  // refused: it stays loaded across restarts
  }

  void StartService(bool real_filter = false) {
    if (!real_filter) StartFilterStandIn();
    service_ = Spawn("TolvanService", {}, base_ + "/service.log");
    ASSERT_GT(service_, 0);
    ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) != 1; })) << ServiceLog();
  }
  std::string ServiceLog() { return ReadFile(base_ + "/service.log.err"); }

  // Starts `TolvanCtl watch`; returns the file its lines go to.
  std::string Watch(const std::vector<std::string>& extra = {}) {
    std::string file = base_ + "/watch" + std::to_string(++runs_);
    std::vector<std::string> args{"watch"};
    args.insert(args.end(), extra.begin(), extra.end());
    watchers_.push_back(Spawn("TolvanCtl", args, file));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(file + ".err").find("connected") != std::string::npos; }));
    return file;
  }
  bool Saw(const std::string& file, const std::string& lines) {
    return WaitFor([&] { return ReadFile(file).find(lines) != std::string::npos; });
  }
  // The broadcasts a watcher printed, where a mount made elsewhere on the machine (other
  // tests run in parallel) may have restarted the running scanner once more: a run of
  // "ServiceRestart" lines counts as one.
  static std::string Broadcasts(const std::string& file) {
    std::istringstream in(ReadFile(file));
    std::string line, text, last;
    while (std::getline(in, line)) {
      if (line == "ServiceRestart" && last == line) continue;
      text += line + "\n";
      last = line;
    }
    return text;
  }
  bool SawBroadcasts(const std::string& file, const std::string& lines) {
    return WaitFor([&] { return Broadcasts(file).find(lines) != std::string::npos; });
  }
  std::string Setting(const std::string& name, const std::string& text) {
    std::string path = base_ + "/" + name;
    WriteFile(path, text);
    return path;
  }

  std::string base_;
  std::vector<std::string> env_;
  std::vector<pid_t> children_;
  std::vector<pid_t> watchers_;
  pid_t service_ = -1;
  int runs_ = 0;
  std::string mounted_;
  std::unique_ptr<testing::FakeFilterPort> filter_;
};

TEST_F(Service, StatusSettingRoundTripAndBroadcastsSeenByWatch) {
  StartService();
  std::string out, err;
  EXPECT_EQ(Ctl({"status"}, &out), 3) << "no setting yet: the scanner cannot start";
  std::string plain = Watch();
  std::string json = Watch({"--json"});

  ASSERT_EQ(Ctl({"set-setting", Setting("demo.xml", DemoSetting(0))}, &out, &err), 0) << err;
  EXPECT_EQ(Ctl({"status"}, &out), 0);
  std::string saved = base_ + "/saved.xml";
  ASSERT_EQ(Ctl({"get-setting", saved}), 0);
  EXPECT_NE(ReadFile(saved).find("デモ"), std::string::npos);
  EXPECT_NE(ReadFile(base_ + "/data/Orvantis/Tolvan/Setting.xml").find("デモ"), std::string::npos);
  ASSERT_EQ(Ctl({"get-setting"}, &out), 0);
  EXPECT_EQ(out, ReadFile(saved));

  EXPECT_EQ(Ctl({"restart"}), 0);
  EXPECT_EQ(Ctl({"stop"}), 0);
  EXPECT_EQ(Ctl({"status"}), 3);
  EXPECT_TRUE(SawBroadcasts(plain, "UpdateSettingBroadcast\nServiceStart\nServiceRestart\nServiceStop\n"))
      << ReadFile(plain);
  EXPECT_TRUE(Saw(json, "{\"command\":\"ServiceRestart\",\"basic\":{}}\n")) << ReadFile(json);

  // Every changing command was recorded with its sender.
  EXPECT_NE(ServiceLog().find("command SetSetting from uid " + std::to_string(getuid())), std::string::npos);

  // The service going away is noticed by the listener.
  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_), 0);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(plain + ".err").find("サービスが停止中です") != std::string::npos; }));
}

TEST_F(Service, FailuresAreReportedInTheClientsTexts) {
  std::string out, err;
  EXPECT_EQ(Ctl({"status"}, &out, &err), 1);
  EXPECT_NE(err.find("サービスが停止中です"), std::string::npos) << err;
  EXPECT_EQ(Ctl({"restart"}, &out, &err), 1);
  EXPECT_NE(err.find("サービスが停止中です"), std::string::npos) << err;
  EXPECT_EQ(Ctl({"frobnicate"}), 2);
  EXPECT_EQ(Ctl({"answer", "x", "ALERT_BLOCK_ALL"}), 2);
  EXPECT_EQ(Ctl({"--help"}, &out), 0);
  EXPECT_NE(out.find("watch [--json]"), std::string::npos);

  StartService();
  std::string watch = Watch();
  ASSERT_EQ(Ctl({"set-setting", Setting("demo.xml", DemoSetting(0))}), 0);
  // No alert is waiting: refused, in the client's text.
  EXPECT_EQ(Ctl({"answer", "1", "ALERT_BLOCK_ALL"}, &out, &err), 1);
  EXPECT_NE(err.find("サービスはアクセスを拒否しました"), std::string::npos) << err;
  // A file that is no setting is not sent at all.
  EXPECT_EQ(Ctl({"set-setting", Setting("junk.xml", "<nope")}, &out, &err), 1);
  EXPECT_EQ(Ctl({"status"}), 0);
  // A setting without rules is saved, but the restart fails: the running scanner is closed
  // and the listeners hear that protection has ended.
  EXPECT_EQ(Ctl({"set-setting", Setting("empty.xml", DemoSetting(0, false))}, &out, &err), 1);
  EXPECT_NE(err.find("サービスはアクセスを拒否しました"), std::string::npos) << err;
  EXPECT_EQ(Ctl({"status"}), 3);
  // (A mount elsewhere may restart the scanner in between: "ServiceRestart".)
  EXPECT_TRUE(WaitFor([&] {
    std::string seen = Broadcasts(watch);
    size_t start = seen.find("ServiceStart\n");
    size_t update = seen.find("UpdateSettingBroadcast\n", start);
    return start != std::string::npos && update != std::string::npos &&
           seen.find("ServiceStop\n", update) != std::string::npos;
  })) << ReadFile(watch);
}

TEST_F(Service, WrongChallengeAndSilentClientsDoNotDisturbOthers) {
  StartService();
  std::string path = base_ + "/run/" + kCommandPipeName;
  std::string error;
  platform::UniqueFd wrong(platform::ConnectSeqPacket(path, &error));
  ASSERT_TRUE(wrong.Valid()) << error;
  platform::UniqueFd silent(platform::ConnectSeqPacket(path, &error));
  ASSERT_TRUE(silent.Valid()) << error;
  char buffer[kMaxCommandMessage];
  ASSERT_EQ(platform::ReceiveMessage(wrong.Get(), buffer, sizeof(buffer), 2000), 24);
  ASSERT_EQ(platform::SendMessage(wrong.Get(), "000000000000000000000000", 24, 1000), 0);
  EXPECT_EQ(platform::ReceiveMessage(wrong.Get(), buffer, sizeof(buffer), 2000), 0);
  EXPECT_EQ(Ctl({"status"}), 3);
  // The silent client is closed after the handshake time limit.
  ASSERT_EQ(platform::ReceiveMessage(silent.Get(), buffer, sizeof(buffer), 2000), 24);
  EXPECT_EQ(platform::ReceiveMessage(silent.Get(), buffer, sizeof(buffer), kCommandProgressTimeoutMs + 2000), 0);
}

TEST_F(Service, StopSignalIsRefusedUnderUnloadProtection) {
  StartService();
  ASSERT_EQ(Ctl({"set-setting", Setting("protected.xml", DemoSetting(1))}), 0);
  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_, 1000ms), -1) << "still running";
  EXPECT_EQ(Ctl({"status"}), 0);
  EXPECT_TRUE(WaitFor([&] { return ServiceLog().find("stop refused while unload protection is on") != std::string::npos; }))
      << ServiceLog();
  // Once protection is stopped by command, the supervisor's stop is accepted.
  ASSERT_EQ(Ctl({"stop"}), 0);
  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_), 0);
  EXPECT_NE(ServiceLog().find("Tolvan サービスを停止しました"), std::string::npos);
}

TEST_F(Service, RefusesARuntimeFolderOpenToEveryone) {
  std::filesystem::create_directories(base_ + "/run");
  chmod((base_ + "/run").c_str(), 0777);
  pid_t pid = Spawn("TolvanService", {}, base_ + "/service.log");
  EXPECT_EQ(Wait(pid), 1);
  EXPECT_NE(ServiceLog().find("writable by every user"), std::string::npos) << ServiceLog();
}

TEST_F(Service, NewMountRestartsARunningScanner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs";
  StartService();
  ASSERT_EQ(Ctl({"set-setting", Setting("demo.xml", DemoSetting(0))}), 0);
  std::string watch = Watch();
  std::string point = base_ + "/mnt";
  std::filesystem::create_directories(point);
  ASSERT_EQ(mount("tolvan-e2e", point.c_str(), "tmpfs", 0, "size=1m"), 0);
  mounted_ = point;
  EXPECT_TRUE(Saw(watch, "ServiceRestart\n")) << ReadFile(watch) << ServiceLog();
  EXPECT_EQ(Ctl({"status"}), 0);
}

// A rule that protects `folder` against writing by any program it does not name, without
// asking (RuntimeRuleUpdate 0), services included.
std::string WriteProtectSetting(const std::string& folder) {
  return "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
         "<Subnode name=\"CWorkspace\"><Subnode name=\"Setting\"><Subnode name=\"ProtectRule\">"
         "<Subnode name=\"ProtectRule_0000\"><Subnode name=\"Name\"><Key name=\"Name\">デモ</Key></Subnode>"
         "<Subnode name=\"ProtectInfo\"><Key name=\"EventType\">FileAccess</Key>"
         "<Subnode name=\"ProtectPathList\"><Key name=\"ProtectPathList_0000\">" + folder + "/*</Key></Subnode>"
         "<Subnode name=\"AccessType\"><Key name=\"ReadAccess\">0</Key><Key name=\"WriteAccess\">1</Key></Subnode>"
         "<Subnode name=\"ProtectOption\"><Key name=\"RuntimeRuleUpdate\">0</Key></Subnode>"
         "<Subnode name=\"ProgramOption\"><Key name=\"AcceptService\">0</Key></Subnode>"
         "</Subnode></Subnode></Subnode></Subnode></Subnode>\n</CWorkspaceClass>\n";
}

TEST_F(Service, ProtectsAFolderWithTheRealFilter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  std::string point = base_ + "/mnt";
  std::filesystem::create_directories(point);
  ASSERT_EQ(mount("tolvan-e2e", point.c_str(), "tmpfs", 0, "size=1m"), 0);
  mounted_ = point;
  std::string secret = point + "/secret";
  std::filesystem::create_directories(secret);
  WriteFile(secret + "/plan.txt", "quarterly numbers\n");
  // The filter the service starts marks the scratch tmpfs only.
  env_.push_back("TOLVAN_FILTER_MOUNTS=" + point);
  std::filesystem::create_directories(base_ + "/data/Orvantis/Tolvan");
  WriteFile(base_ + "/data/Orvantis/Tolvan/Setting.xml", WriteProtectSetting(secret));

  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
  EXPECT_GT(platform::FilterLockHolder(base_ + "/run/"), 0) << "the service started TolvanFilter";

  // This test program is nothing the rule names: its write is refused, its read is not.
  int fd = open((secret + "/plan.txt").c_str(), O_WRONLY | O_APPEND);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, EPERM);
  if (fd >= 0) close(fd);
  EXPECT_EQ(ReadFile(secret + "/plan.txt"), "quarterly numbers\n");
  // Outside the protected folder, writing is as before.
  WriteFile(point + "/free.txt", "ok");
  EXPECT_EQ(ReadFile(point + "/free.txt"), "ok");
  // The block left its record in the event log.
  std::string log = base_ + "/data/Orvantis/Tolvan/TolvanLog.log";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("\"LogType\" = \"Block\"") != std::string::npos; }))
      << ReadFile(log);
  EXPECT_NE(ReadFile(log).find(secret + "/plan.txt"), std::string::npos) << ReadFile(log);

  // An orderly stop unloads the filter, and the folder is writable again.
  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_), 0) << ServiceLog();
  EXPECT_TRUE(WaitFor([&] { return platform::FilterLockHolder(base_ + "/run/") == 0; }));
  fd = open((secret + "/plan.txt").c_str(), O_WRONLY | O_APPEND);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

}  // namespace
}  // namespace tolvan
