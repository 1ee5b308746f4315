// The service and TolvanCtl as a user runs them: real programs, temporary data and runtime
// folders, the channels in between. The filter is a stand-in of its port held by the test
// (it refuses to unload, so it stays for every restart), except in the protection test,
// where the service starts the real TolvanFilter on a scratch tmpfs (root only).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/authorizer.h"
#include "common/pipe_protocol.h"
#include "driver/filter/testing/daemon_process.h"
#include "platform/filter_launcher.h"
#include "platform/journal.h"
#include "platform/local_socket.h"
#include "platform/protected_folder.h"
#include "service/log/log_file_check.h"
#include "service/rules/rule_file_manager.h"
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

// A datagram socket standing in for the journal's or systemd's notification socket: what
// the service sends there, one message per datagram.
class DatagramSink {
 public:
  explicit DatagramSink(std::string path) : path_(std::move(path)) {
    fd_ = platform::UniqueFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  // Every message received so far (waiting up to `limit` for the first new one).
  const std::vector<std::string>& Messages(std::chrono::milliseconds limit = 200ms) {
    pollfd ready{fd_.Get(), POLLIN, 0};
    int wait = static_cast<int>(limit.count());
    while (poll(&ready, 1, wait) > 0) {
      char buffer[65536];
      ssize_t n = recv(fd_.Get(), buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      messages_.emplace_back(buffer, size_t(n));
      wait = 50;
    }
    return messages_;
  }
  // The journal entries received whose field `name` is `value`.
  std::vector<std::map<std::string, std::string>> Entries(const std::string& name,
                                                          const std::string& value) {
    std::vector<std::map<std::string, std::string>> found;
    for (const std::string& message : Messages()) {
      std::map<std::string, std::string> fields;
      for (auto& [k, v] : platform::DecodeJournalEntry(message)) fields[k] = v;
      if (fields[name] == value) found.push_back(fields);
    }
    return found;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  platform::UniqueFd fd_;
  std::vector<std::string> messages_;
};

std::string DemoSetting(int unload_protect, bool with_rule = true) {
  std::string rule = with_rule ? "\t\t\t<Subnode name=\"ProtectRule\">\n"
                                 "\t\t\t\t<Subnode name=\"ProtectRule_0000\">\n"
                                 "\t\t\t\t\t<Key name=\"Name\">デモ</Key>\n"
                                 "\t\t\t\t</Subnode>\n"
                                 "\t\t\t</Subnode>\n"
                               : "";
  return "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
         "\t<Subnode name=\"CWorkspace\">\n\t\t<Subnode name=\"Setting\">\n" + rule +
         "\t\t\t<Subnode name=\"GlobalOption\"><Key name=\"UnloadProtect\">" +
         std::to_string(unload_protect) +
         "</Key></Subnode>\n\t\t</Subnode>\n\t</Subnode>\n</CWorkspaceClass>\n";
}

// Local accounts made for one test and removed afterwards, also when the test fails: a
// group of administrators, one of its members, and two ordinary users. Names carry this
// process's pid, so tests running side by side never share them.
class TestAccounts {
 public:
  struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
  };

  bool Create() {
    std::string tag = std::to_string(getpid());
    group_ = "tlv" + tag + "adm";
    if (!Run("groupadd " + group_)) return false;
    group_made_ = true;
    for (auto [account, suffix, extra] :
         {std::tuple{&admin, "m", " -G " + group_}, std::tuple{&user, "u", std::string()},
          std::tuple{&other, "o", std::string()}}) {
      account->name = "tlv" + tag + suffix;
      if (!Run("useradd -M -N -g users -s /usr/sbin/nologin" + extra + " " + account->name))
        return false;
      made_.push_back(account->name);
      passwd* entry = getpwnam(account->name.c_str());
      if (entry == nullptr) return false;
      account->uid = entry->pw_uid;
      account->gid = entry->pw_gid;
    }
    return true;
  }
  ~TestAccounts() {
    for (const std::string& name : made_) Run("userdel " + name);
    if (group_made_) Run("groupdel " + group_);
  }
  const std::string& group() const { return group_; }

  Account admin, user, other;

 private:
  static bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string group_;
  bool group_made_ = false;
  std::vector<std::string> made_;
};

using Account = TestAccounts::Account;

// In a forked child: takes on `account` (its groups from the account database), for good.
bool BecomeAccount(const Account& account) {
  if (initgroups(account.name.c_str(), account.gid) != 0) return false;
  return setgid(account.gid) == 0 && setuid(account.uid) == 0 && getuid() == account.uid;
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made where the programs' folder rules accept it (not under /tmp).
    base_ = platform::MakeProtectedTempFolder("tolvan-e2e-");
    ASSERT_FALSE(base_.empty());
    env_ = {"TOLVAN_DATA_DIR=" + base_ + "/data", "TOLVAN_RUNTIME_DIR=" + base_ + "/run",
            "PATH=/usr/bin:/bin"};
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    // A filter the service started outlives it (as a loaded driver would): end it here.
    testing::KillFilterOf(base_ + "/run/");
    filter_.reset();
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    std::filesystem::remove_all(base_);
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
    service_ = Spawn("TolvanService", service_args_, base_ + "/service.log");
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
  bool Saw(const std::string& file, const std::string& lines,
           std::chrono::milliseconds limit = 5000ms) {
    return WaitFor([&] { return ReadFile(file).find(lines) != std::string::npos; }, limit);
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
  // Mounts a scratch tmpfs at <base>/mnt (unmounted at the end) holding the folder
  // "secret" with "plan.txt" (`plan`), for a filter that the service starts to mark
  // alone, and makes the setting folder. The secret folder's path.
  std::string MountSecretFolder(const std::string& plan) {
    std::string secret = ProtectOnScratch(base_ + "/mnt", "size=1m");
    if (!secret.empty()) WriteFile(secret + "/plan.txt", plan);
    return secret;
  }
  std::string Setting(const std::string& name, const std::string& text) {
    std::string path = base_ + "/" + name;
    WriteFile(path, text);
    return path;
  }

  // Starts `program` with `args` (as `account` when given, else as this test's user),
  // output to `out` (and errors to `out`.err). Its pid.
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::string& out, const Account* account = nullptr) {
    std::string path = std::string(TOLVAN_PROGRAM_DIR) + program;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{path.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env_;
    for (const std::string& entry : testing::SanitizerEnvironment()) env_copy.push_back(entry);
    std::vector<char*> envp;
    for (std::string& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int fd_err = open((out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(null, 0);
      dup2(fd_out, 1);
      dup2(fd_err, 2);
      if (account != nullptr && !BecomeAccount(*account)) _exit(120);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(fd_out);
    close(fd_err);
    close(null);
    if (pid > 0) children_.push_back(pid);
    return pid;
  }
  pid_t SpawnAs(const Account* account, const std::string& program,
                const std::vector<std::string>& args, const std::string& out) {
    return Spawn(program, args, out, account);
  }
  int CtlAs(const Account* account, const std::vector<std::string>& args,
            std::string* err = nullptr) {
    std::string file = base_ + "/ctl" + std::to_string(++runs_);
    int code = Wait(SpawnAs(account, "TolvanCtl", args, file));
    if (err) *err = ReadFile(file + ".err");
    return code;
  }
  std::string WatchAs(const Account* account) {
    std::string file = base_ + "/watch" + std::to_string(++runs_);
    watchers_.push_back(SpawnAs(account, "TolvanCtl", {"watch", "--json"}, file));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(file + ".err").find("connected") != std::string::npos; }))
        << ReadFile(file + ".err");
    return file;
  }
  // A file every test account may read.
  std::string Readable(const std::string& name, const std::string& text) {
    std::string path = Setting(name, text);
    chmod(path.c_str(), 0644);
    return path;
  }
  // Moves this test (and every program it starts from now on) into a mount namespace of
  // its own whose mounts never propagate out: its scratch mounts are nobody else's, and
  // other tests' mounts are not its. (Each test runs in its own process under ctest.)
  bool EnterPrivateMountNamespace() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  // Mounts a scratch tmpfs at `point` with `options`, makes `point`/secret/plan.txt, has
  // the filter the service starts mark that tmpfs only, and writes Setting.xml protecting
  // the folder (WriteProtectSetting with `reads`, `unload_protect`). The folder, or empty.
  std::string ProtectOnScratch(const std::string& point, const char* options,
                               bool reads = false, bool unload_protect = false);

  std::string base_;
  std::vector<std::string> env_;
  std::vector<std::string> service_args_;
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
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(plain + ".err").find("TolvanCtl: the service closed its broadcast channel "
                                         "(the service says \"サービスが停止中です\"); waiting "
                                         "for it to come back\n") != std::string::npos;
  }));
}

// What TolvanCtl tells the person at the terminal, word for word: against no service, a
// service that died, a service that does not protect, and a running one.
TEST_F(Service, CtlSaysWhatFailedWhyAndWhatToRunNext) {
  std::string out, err;
  const std::string socket = base_ + "/run/" + kCommandPipeName;
  const std::string start_hint =
      "start it with 'systemctl start Orvantis_TolvanService' (or run TolvanService as root), "
      "or set TOLVAN_RUNTIME_DIR to the folder of the service you mean\n";
  // No service at all.
  EXPECT_EQ(Ctl({"status"}, &out, &err), 1);
  EXPECT_EQ(err, "TolvanCtl: the service is not running: there is no socket " + socket + "; " +
                     start_hint);
  EXPECT_EQ(Ctl({"restart"}, &out, &err), 1);
  EXPECT_EQ(err, "TolvanCtl: the service is not running: there is no socket " + socket + "; " +
                     start_hint);
  // An answer with the service down says so, not that the alert is not waiting.
  EXPECT_EQ(Ctl({"answer", "10000", "ALERT_BLOCK_ALL"}, &out, &err), 1);
  EXPECT_EQ(err, "TolvanCtl: the service is not running: there is no socket " + socket + "; " +
                     start_hint);
  // Usage errors: one line.
  EXPECT_EQ(Ctl({"frobnicate"}, &out, &err), 2);
  EXPECT_EQ(err, "TolvanCtl: unknown command 'frobnicate' (see TolvanCtl --help)\n");
  EXPECT_EQ(Ctl({"answer", "x", "ALERT_BLOCK_ALL"}, &out, &err), 2);
  EXPECT_EQ(err, "TolvanCtl: the alert ID must be a number, not 'x' (see TolvanCtl --help)\n");
  EXPECT_EQ(Ctl({"set-setting"}, &out, &err), 2);
  EXPECT_EQ(err, "TolvanCtl: set-setting needs one FILE (and optionally --force) (see TolvanCtl --help)\n");
  EXPECT_EQ(Ctl({"--help"}, &out), 0);
  EXPECT_NE(out.find("check-setting FILE"), std::string::npos);
  EXPECT_EQ(Ctl({"--version"}, &out), 0);
  EXPECT_EQ(out.rfind("TolvanCtl ", 0), 0u) << out;

  // A running service that does not protect yet (no setting).
  StartService();
  EXPECT_EQ(Ctl({"status"}, &out, &err), 3);
  EXPECT_EQ(out, "stopped: the service answers, protection is not running (start it with "
                 "'TolvanCtl restart')\n");
  std::string watch = Watch();
  ASSERT_EQ(Ctl({"set-setting", Setting("demo.xml", DemoSetting(0))}, &out, &err), 0) << err;
  EXPECT_NE(out.find("stored: " + base_ + "/demo.xml (1 rule) is the service's setting now\n"
                     "protection restarted with the new setting\n"),
            std::string::npos) << out;
  EXPECT_EQ(Ctl({"status"}, &out), 0);
  EXPECT_EQ(out, "running: the service is protecting\n");
  // No alert is waiting: refused, with the service's word and what to do.
  EXPECT_EQ(Ctl({"answer", "1", "ALERT_BLOCK_ALL"}, &out, &err), 1);
  EXPECT_EQ(err, "TolvanCtl: alert 1 is not waiting for an answer from you: it was answered "
                 "already, given up, never asked, or it is another user's, or the answer "
                 "changes every user's rules (an administrator's) (the service says "
                 "\"サービスはアクセスを拒否しました\", \"IllegalAlertID\"); 'TolvanCtl alerts' "
                 "shows the question waiting now\n");
  EXPECT_EQ(Ctl({"alerts"}, &out, &err), 0) << err;
  EXPECT_EQ(out, "no question is waiting for an answer\n");
  // A file that is no setting is not sent at all; its XML error has line and column.
  std::string junk = Setting("junk.xml", "<?xml version=\"1.0\"?>\n<nope");
  EXPECT_EQ(Ctl({"set-setting", junk}, &out, &err), 1);
  EXPECT_EQ(out, junk + ":2:1: error: a tag without '>', not starting with a letter, or with an "
                        "unquoted attribute (\"異常なタグを検出しました\"); the service cannot load "
                        "this file and runs without protection\n");
  EXPECT_EQ(err, "TolvanCtl: " + junk + ": 0 rules, 1 error, 0 warnings; nothing was sent. Mend "
                 "the errors, or use --force to store it anyway\n");
  EXPECT_EQ(Ctl({"check-setting", junk}), 2);
  EXPECT_EQ(Ctl({"status"}), 0);
  // A setting without rules is stored, and TolvanCtl says so and that protection goes on
  // with the setting in force.
  std::string empty = Setting("empty.xml", DemoSetting(0, false));
  EXPECT_EQ(Ctl({"check-setting", empty}, &out), 1);
  EXPECT_EQ(Ctl({"set-setting", empty}, &out, &err), 1);
  EXPECT_NE(out.find("stored: " + empty + " (0 rules) is the service's setting now\n"),
            std::string::npos) << out;
  EXPECT_EQ(err, "TolvanCtl: protection did not start with the new setting (CannotStart); "
                 "the previous setting still protects (until the service restarts). See "
                 "'journalctl -u Orvantis_TolvanService' for the reason, fix the setting and run "
                 "'TolvanCtl set-setting' again\n");
  EXPECT_EQ(Ctl({"status"}), 0);
  EXPECT_EQ(Ctl({"restart"}, &out, &err), 1);
  EXPECT_NE(err.find("TolvanCtl: the previous setting still protects; check the setting"),
            std::string::npos) << err;
  EXPECT_TRUE(WaitFor([&] {
    std::string seen = Broadcasts(watch);
    size_t start = seen.find("ServiceStart\n");
    return start != std::string::npos &&
           seen.find("UpdateSettingBroadcast\n", start) != std::string::npos;
  })) << ReadFile(watch);
  EXPECT_EQ(Broadcasts(watch).find("ServiceStop\n"), std::string::npos) << ReadFile(watch);
  ASSERT_EQ(Ctl({"stop"}), 0);
  EXPECT_EQ(Ctl({"status"}), 3);

  // Ctrl-C ends watch quietly.
  pid_t watcher = watchers_.back();
  kill(watcher, SIGINT);
  EXPECT_EQ(Wait(watcher), 0);
  EXPECT_EQ(ReadFile(watch + ".err"),
            "TolvanCtl: connected to the service; waiting for broadcasts (Ctrl-C ends)\n");

  // The service dies: its socket is left, nobody listens.
  kill(service_, SIGKILL);
  Wait(service_);
  EXPECT_EQ(Ctl({"status"}, &out, &err), 1);
  EXPECT_EQ(err, "TolvanCtl: the service is not running: nothing listens on " + socket +
                     " (it stopped or crashed; see 'journalctl -u Orvantis_TolvanService'); " +
                     start_hint);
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

TEST_F(Service, ALostFilterLinkRestartsTheScannerAndAFailedRestartIsAnnounced) {
  StartFilterStandIn();
  std::atomic<bool> reject{false};
  filter_->on_command = [&](uint32_t code, uint32_t* returned, uint32_t* result) {
    *returned = 4;
    *result = code == CmdGetVersion               ? kDriverVersion
              : (code == CmdAddRule && reject) ? 0xC0000001
                                                : kStatusSuccess;
  };
  StartService(/*real_filter=*/true);  // the stand-in above
  ASSERT_EQ(Ctl({"set-setting", Setting("demo.xml", DemoSetting(0))}), 0);
  std::string watch = Watch();
  ASSERT_TRUE(filter_->WaitCredits(6));
  filter_->DropService();
  EXPECT_TRUE(SawBroadcasts(watch, "ServiceRestart\n")) << ReadFile(watch) << ServiceLog();
  EXPECT_EQ(Ctl({"status"}), 0);
  // Lost again while the filter refuses the rules: the scanner cannot run, and the user
  // interfaces are told that protection has stopped.
  reject = true;
  ASSERT_TRUE(filter_->WaitCredits(6));
  filter_->DropService();
  EXPECT_TRUE(SawBroadcasts(watch, "ServiceRestart\nServiceStop\n")) << ReadFile(watch)
                                                                      << ServiceLog();
  EXPECT_EQ(Ctl({"status"}), 3) << "the service answers, the scanner is stopped";
  // An administrator's restart fails for the same cause and leaves the scanner's own
  // attempts on: once the filter takes the rules again, protection comes back by itself.
  EXPECT_NE(Ctl({"restart"}), 0);
  reject = false;
  EXPECT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; }, 15000ms)) << ServiceLog();
  EXPECT_TRUE(SawBroadcasts(watch, "ServiceRestart\nServiceStop\nServiceRestart\n"))
      << ReadFile(watch) << ServiceLog();
}

TEST_F(Service, ANewMountLeavesTheScannerRunning) {
  // TolvanFilter marks new filesystems itself and the records name POSIX paths: a mount
  // neither restarts the scanner nor opens a moment without protection.
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs";
  StartService();
  ASSERT_EQ(Ctl({"set-setting", Setting("demo.xml", DemoSetting(0))}), 0);
  std::string watch = Watch();
  std::string point = base_ + "/mnt";
  std::filesystem::create_directories(point);
  ASSERT_EQ(mount("tolvan-e2e", point.c_str(), "tmpfs", 0, "size=1m"), 0);
  mounted_ = point;
  EXPECT_FALSE(Saw(watch, "ServiceRestart\n", 2500ms)) << ReadFile(watch) << ServiceLog();
  EXPECT_EQ(Ctl({"status"}), 0);
}

// A rule that protects `folder` against writing (and with `reads`, reading) by any program
// it does not name (`accept`, when given, is named in its AcceptProgramList), without asking (RuntimeRuleUpdate 0), services included. With
// `unload_protect` the rule also blocks when the service cannot answer (ask-or-block).
std::string WriteProtectSetting(const std::string& folder, bool reads = false,
                                bool unload_protect = false, const std::string& accept = "") {
  const std::string guard = unload_protect ? "1" : "0";
  return "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
         "<Subnode name=\"CWorkspace\"><Subnode name=\"Setting\"><Subnode name=\"ProtectRule\">"
         "<Subnode name=\"ProtectRule_0000\"><Key name=\"Name\">デモ</Key>"
         "<Subnode name=\"ProtectInfo\"><Key name=\"EventType\">FileAccess</Key>"
         "<Subnode name=\"ProtectPathList\"><Key name=\"ProtectPathList_0000\">" + folder + "/*</Key></Subnode>"
         "<Subnode name=\"AccessType\"><Key name=\"ReadAccess\">" + std::string(reads ? "1" : "0") +
         "</Key><Key name=\"WriteAccess\">1</Key></Subnode>" +
         (accept.empty() ? std::string()
                         : "<Subnode name=\"AcceptProgramList\"><Key name=\"AcceptProgramList_0000\">" +
                               accept + "</Key></Subnode>") +
         "<Subnode name=\"ProtectOption\"><Key name=\"RuntimeRuleUpdate\">0</Key>"
         "<Key name=\"UnloadProtect\">" + guard + "</Key></Subnode>"
         "<Subnode name=\"ProgramOption\"><Key name=\"AcceptService\">0</Key></Subnode>"
         "</Subnode></Subnode></Subnode>"
         "<Subnode name=\"GlobalOption\"><Key name=\"UnloadProtect\">" + guard + "</Key></Subnode>"
         "</Subnode></Subnode>\n</CWorkspaceClass>\n";
}

std::string Service::ProtectOnScratch(const std::string& point, const char* options,
                                     bool reads, bool unload_protect) {
  std::filesystem::create_directories(point);
  if (mount("tolvan-e2e", point.c_str(), "tmpfs", 0, options) != 0) return {};
  mounted_ = point;
  std::string secret = point + "/secret";
  std::filesystem::create_directories(secret);
  WriteFile(secret + "/plan.txt", "quarterly numbers\n");
  // The filter the service starts marks the scratch tmpfs only.
  env_.push_back("TOLVAN_FILTER_MOUNTS=" + point);
  std::filesystem::create_directories(base_ + "/data/Orvantis/Tolvan");
  WriteFile(base_ + "/data/Orvantis/Tolvan/Setting.xml",
            WriteProtectSetting(secret, reads, unload_protect));
  return secret;
}

TEST_F(Service, ProtectsAFolderWithTheRealFilter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  std::string point = base_ + "/mnt";
  std::string secret = ProtectOnScratch(point, "size=1m");
  ASSERT_FALSE(secret.empty());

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
  EXPECT_NE(ReadFile(log).find("\"CheckFile\" = \"" + secret + "/plan.txt\""), std::string::npos)
      << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("\"BlockedRule\" = \"デモ\""), std::string::npos) << ReadFile(log);

  // An orderly stop unloads the filter, and the folder is writable again.
  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_), 0) << ServiceLog();
  EXPECT_TRUE(WaitFor([&] { return platform::FilterLockHolder(base_ + "/run/") == 0; }));
  fd = open((secret + "/plan.txt").c_str(), O_WRONLY | O_APPEND);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}



// Deleting, truncating and changing the mode of a protected file cannot be refused with
// fanotify (no open, or an open the rule lets through); TolvanFilter reports them, and the
// service's notice connection turns each into a record that names the file, what happened
// and the program. The same on an unprotected file gives no record, and a filter that is
// killed and started again is connected again.
TEST_F(Service, ChangesOfProtectedFilesTheFilterCannotRefuseAreRecorded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  std::string point = base_ + "/mnt";
  std::string secret = ProtectOnScratch(point, "size=1m");
  ASSERT_FALSE(secret.empty());
  // truncate is a program the rule lets write (its open is allowed); rm and chmod open
  // nothing.
  const std::string truncate = std::filesystem::canonical("/usr/bin/truncate").string();
  WriteFile(base_ + "/data/Orvantis/Tolvan/Setting.xml",
            WriteProtectSetting(secret, false, false, truncate));
  WriteFile(point + "/free.txt", "free\n");
  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();

  const std::string log = base_ + "/data/Orvantis/Tolvan/TolvanLog.log";
  auto run = [](const std::string& command) { return std::system(command.c_str()); };
  // The record of `change` of `file` by `program` (its path, or "(name)" when the process
  // had ended before the filter could read its program file), or empty. A record whose
  // process had ended altogether names no program: the next attempt is looked for then.
  auto has = [&](const std::string& file, const std::string& change, const std::string& program) {
    const std::string text = ReadFile(log);
    const std::string key = "\"CheckFile\" = \"" + file + "\"\r\n";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      std::string entry = text.substr(at, text.find("\r\n\r\n", at) - at);
      if (entry.find("\"Change\" = \"" + change + "\"") != std::string::npos &&
          entry.find("\"LogType\" = \"ProtectedFileChange\"") != std::string::npos &&
          (entry.find("/" + program + "\"\r\n") != std::string::npos ||
           entry.find("\"ProcessFile\" = \"(" + program + ")\"") != std::string::npos)) {
        return entry;
      }
    }
    return std::string();
  };
  // The notice connection and the filter's first walk come up on their own time: each
  // change is made again until its record is there (a file made in a covered folder is
  // protected at once).
  auto until = [&](const std::string& file, const std::string& change, const std::string& program,
                   const std::function<void()>& make) {
    std::string entry;
    WaitFor([&] {
      make();
      entry = has(file, change, program);
      return !entry.empty();
    }, 20000ms);
    return entry;
  };
  // A file made in the protected folder and deleted by rm: its record.
  auto made_and_removed = [&](const std::string& file) {
    return until(file, "Deleted", "rm", [&] {
      WriteFile(file, "x\n");
      run("rm -f " + file);
    });
  };

  const std::string gone = secret + "/gone.txt";
  std::string entry = made_and_removed(gone);
  ASSERT_FALSE(entry.empty()) << ReadFile(log) << ServiceLog();
  EXPECT_NE(entry.find("\"LogText\" = \"protected file deleted\""), std::string::npos) << entry;

  const std::string plan = secret + "/plan.txt";
  entry = until(plan, "Truncated", "truncate", [&] {
    run("truncate -s 5 " + plan + " && truncate -s 1 " + plan);
  });
  ASSERT_FALSE(entry.empty()) << ReadFile(log) << ServiceLog();
  EXPECT_NE(entry.find("\"LogText\" = \"protected file truncated\""), std::string::npos) << entry;

  entry = until(plan, "AttributesChanged", "chmod",
                [&] { run("chmod 0600 " + plan + " && chmod 0640 " + plan); });
  EXPECT_FALSE(entry.empty()) << ReadFile(log);

  // The same on a file no rule protects: no record. A protected change made after them is
  // recorded, so theirs would have come first.
  run("truncate -s 1 " + point + "/free.txt");
  run("rm -f " + point + "/free.txt");
  entry = made_and_removed(secret + "/after.txt");
  ASSERT_FALSE(entry.empty()) << ReadFile(log);
  EXPECT_EQ(ReadFile(log).find("free.txt"), std::string::npos) << ReadFile(log);

  // The filter dies and the service's scanner starts another (by itself; the restart
  // asked for here changes nothing then): the notice connection finds it on its own.
  int filter = platform::FilterLockHolder(base_ + "/run/");
  ASSERT_GT(filter, 0);
  kill(filter, SIGKILL);
  // (The new filter may hold the lock before a look sees it free.)
  ASSERT_TRUE(WaitFor([&] { return platform::FilterLockHolder(base_ + "/run/") != filter; }));
  ASSERT_TRUE(WaitFor([&] { return Ctl({"restart"}) == 0 && Ctl({"status"}) == 0; }, 20000ms))
      << ServiceLog();
  ASSERT_NE(platform::FilterLockHolder(base_ + "/run/"), filter);
  entry = made_and_removed(secret + "/later.txt");
  EXPECT_FALSE(entry.empty()) << ReadFile(log) << ServiceLog();

  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_), 0) << ServiceLog();
}

// Restarts (Restart, SetSetting + Restart) and unrelated mounts while a program reads a
// protected file over and over: the filter stays loaded, the old table decides until the
// new one is complete, and not one read gets through.
TEST_F(Service, RestartsAndMountsLetNoReadThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  ASSERT_TRUE(EnterPrivateMountNamespace()) << std::strerror(errno);
  // Ask-or-block: on this shared machine a request may miss its 500 ms under load, and an
  // ask record would then pass over (docs/filter.md); what this test proves is that no
  // restart opens a moment in which nothing is examined.
  std::string secret = ProtectOnScratch(base_ + "/mnt", "size=1m", true, true);
  ASSERT_FALSE(secret.empty());
  const std::string setting = WriteProtectSetting(secret, true, true);
  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
  const int filter = platform::FilterLockHolder(base_ + "/run/");

  std::atomic<bool> stop{false};
  std::atomic<int> reads_through{0}, reads_refused{0};
  std::thread reader([&] {
    const std::string file = secret + "/plan.txt";
    while (!stop) {
      pid_t pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      if (pid < 0 || waitpid(pid, &status, 0) != pid) continue;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++reads_through;
      else ++reads_refused;
    }
  });
  std::string setting_file = Setting("same.xml", setting);
  std::vector<std::string> mounts;
  int failed_restarts = 0;
  for (int i = 0; i < 100; ++i) {
    int code = i % 10 == 9 ? Ctl({"set-setting", setting_file}) : Ctl({"restart"});
    if (code != 0) ++failed_restarts;
    if (i % 5 == 4) {
      std::string m = base_ + "/unrelated" + std::to_string(i);
      std::filesystem::create_directories(m);
      if (mount("tolvan-e2e-unrelated", m.c_str(), "tmpfs", 0, "size=64k") == 0)
        mounts.push_back(m);
    }
  }
  stop = true;
  reader.join();
  for (const std::string& m : mounts) umount2(m.c_str(), MNT_DETACH);
  EXPECT_EQ(mounts.size(), 20u);
  EXPECT_EQ(failed_restarts, 0) << ServiceLog();
  EXPECT_EQ(reads_through, 0) << reads_refused << " reads were refused";
  EXPECT_GT(reads_refused, 0);
  EXPECT_EQ(platform::FilterLockHolder(base_ + "/run/"), filter)
      << "the filter was replaced" << ServiceLog().substr(0, 6000);
  EXPECT_EQ(Ctl({"status"}), 0);
  std::cout << reads_refused << " reads refused across 100 restarts and 20 mounts\n";
}

// With the data folder full (a small tmpfs, filled up), every protected write is still
// blocked and none waits on the event log; the records that could not be written are
// counted, and the count is reported once there is space again.
TEST_F(Service, AFullDataFolderKeepsBlockingAndReportsTheLostRecords) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  ASSERT_TRUE(EnterPrivateMountNamespace()) << std::strerror(errno);
  std::string data = base_ + "/data";
  std::string secret = ProtectOnScratch(data, "size=512k,mode=0755");
  ASSERT_FALSE(secret.empty());
  std::string filler = data + "/filler";
  {
    std::ofstream out(filler, std::ios::binary);
    while (out.put('f')) {
    }
  }
  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();

  constexpr int kThreads = 16, kEach = 50;
  std::atomic<int> allowed{0}, other{0};
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        int fd = open((secret + "/plan.txt").c_str(), O_WRONLY | O_APPEND);
        if (fd >= 0) {
          ++allowed;
          close(fd);
        } else if (errno != EPERM) {
          ++other;
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(allowed, 0) << "protected writes let through with the data folder full";
  EXPECT_EQ(other, 0);
  std::cout << kThreads * kEach << " blocked writes with the data folder full took " << ms
            << " ms\n";
  EXPECT_TRUE(WaitFor([&] { return ServiceLog().find("event log records are being lost") !=
                                   std::string::npos; }, 20000ms))
      << ServiceLog();

  // Space returns: the next block is written, and the count of the lost ones with it.
  unlink(filler.c_str());
  int fd = open((secret + "/plan.txt").c_str(), O_WRONLY | O_APPEND);
  EXPECT_EQ(fd, -1);
  if (fd >= 0) close(fd);
  std::string log = data + "/Orvantis/Tolvan/TolvanLog.log";
  EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("event log records lost: ") !=
                                   std::string::npos; }))
      << ReadFile(log) << ServiceLog();
  // The service's own output says it too, a moment after the record reached the file.
  EXPECT_TRUE(WaitFor([&] { return ServiceLog().find("event log records lost: ") !=
                                   std::string::npos; }))
      << ServiceLog();
  EXPECT_NE(ReadFile(log).find("\"LogType\" = \"Block\""), std::string::npos);
}

// A rule that refuses every access, reads included, to `folder` itself and to what it
// holds, by any program it does not name and without asking; its AcceptDirectory option
// as given.
std::string FolderSetting(const std::string& folder, int accept_directory) {
  return "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
         "<Subnode name=\"CWorkspace\"><Subnode name=\"Setting\"><Subnode name=\"ProtectRule\">"
         "<Subnode name=\"ProtectRule_0000\"><Key name=\"Name\">フォルダ</Key>"
         "<Subnode name=\"ProtectInfo\"><Key name=\"EventType\">FileAccess</Key>"
         "<Subnode name=\"ProtectPathList\"><Key name=\"ProtectPathList_0000\">" + folder + "</Key>"
         "<Key name=\"ProtectPathList_0001\">" + folder + "/*</Key></Subnode>"
         "<Subnode name=\"FileOption\"><Key name=\"AcceptDirectory\">" + std::to_string(accept_directory) + "</Key></Subnode>"
         "<Subnode name=\"ProtectOption\"><Key name=\"RuntimeRuleUpdate\">0</Key></Subnode>"
         "<Subnode name=\"ProgramOption\"><Key name=\"AcceptService\">0</Key></Subnode>"
         "</Subnode></Subnode></Subnode></Subnode></Subnode>\n</CWorkspaceClass>\n";
}

// Opens `path` with `flags` in a new process (so that no verdict remembered for this one
// counts); 0 or the open's errno.
int OpenInNewProcess(const std::string& path, int flags) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), flags);
    _exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Writes to `path` from a new process each, over and over until `stop`; counts those let
// through and those refused.
class WriteLoop {
 public:
  explicit WriteLoop(std::string path)
      : path_(std::move(path)), thread_([this] {
          while (!stop_) {
            (OpenInNewProcess(path_, O_WRONLY | O_APPEND) == 0 ? through_ : refused_)++;
          }
        }) {}
  ~WriteLoop() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int through() const { return through_; }
  int refused() const { return refused_; }

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> through_{0}, refused_{0};
  std::thread thread_;
};

// `count` rules over `folder`: more records than the filter's table holds.
std::string OversizedSetting(const std::string& folder, int count) {
  std::string rules;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "ProtectRule_%04d", i);
    rules += std::string("<Subnode name=\"") + name + "\"><Key name=\"Name\">r" +
             std::to_string(i) +
             "</Key><Subnode name=\"ProtectInfo\"><Key name=\"EventType\">FileAccess</Key>"
             "<Subnode name=\"ProtectPathList\"><Key name=\"ProtectPathList_0000\">" + folder +
             "/f" + std::to_string(i) + "</Key></Subnode></Subnode></Subnode>";
  }
  return "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
         "<Subnode name=\"CWorkspace\"><Subnode name=\"Setting\"><Subnode name=\"ProtectRule\">" +
         rules + "</Subnode></Subnode></Subnode>\n</CWorkspaceClass>\n";
}

// A restart with a setting that cannot be loaded, has no rule, or makes a table the filter
// cannot hold: the filter stays (same process, same marks, same table), the service keeps
// judging with the setting in force, TolvanCtl and the log say what failed, and a writer
// that tries all the while never gets through.
TEST_F(Service, AFailedRestartKeepsTheFilterAndThePreviousSetting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  ASSERT_TRUE(EnterPrivateMountNamespace()) << std::strerror(errno);
  const auto started = std::chrono::steady_clock::now();
  std::string secret = ProtectOnScratch(base_ + "/mnt", "size=1m", false, true);
  ASSERT_FALSE(secret.empty());
  const std::string setting_file = base_ + "/data/Orvantis/Tolvan/Setting.xml";
  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
  const int filter = platform::FilterLockHolder(base_ + "/run/");
  ASSERT_GT(filter, 0);
  WriteLoop writer(secret + "/plan.txt");

  struct Case {
    const char* what;
    std::function<int(std::string* err)> act;  // TolvanCtl's exit code
    const char* logged;                        // in the service's log
  };
  const Case cases[] = {
      {"a damaged Setting.xml, then restart",
       [&](std::string* err) {
         WriteFile(setting_file, "<?xml version=\"1.0\"?>\n<nope");
         return Ctl({"restart"}, nullptr, err);
       },
       "設定のロードに失敗しました"},
      {"a setting without rules stored with --force",
       [&](std::string* err) {
         return Ctl({"set-setting", "--force", Setting("empty.xml", DemoSetting(0, false))},
                    nullptr, err);
       },
       "保護ルールが設定されていません"},
      {"a table the filter cannot hold, then restart",
       [&](std::string* err) {
         WriteFile(setting_file, OversizedSetting(secret, 1100));
         return Ctl({"restart"}, nullptr, err);
       },
       "ドライバへのルール設定に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_EQ(c.act(&err), 1);
    EXPECT_NE(err.find("the previous setting still protects"), std::string::npos) << err;
    EXPECT_EQ(Ctl({"status"}), 0) << "protection stopped";
    EXPECT_EQ(platform::FilterLockHolder(base_ + "/run/"), filter) << "the filter was replaced";
    EXPECT_EQ(OpenInNewProcess(secret + "/plan.txt", O_WRONLY | O_APPEND), EPERM);
    EXPECT_TRUE(WaitFor([&] {
      const std::string log = ServiceLog();
      const size_t at = log.find(c.logged);
      return at != std::string::npos &&
             log.find("protection goes on with the previous setting", at) != std::string::npos;
    })) << ServiceLog();
  }
  // A setting that loads replaces the one in force, as ever.
  EXPECT_EQ(Ctl({"set-setting", Setting("good.xml", WriteProtectSetting(secret, false, true))}), 0)
      << ServiceLog();
  EXPECT_EQ(OpenInNewProcess(secret + "/plan.txt", O_WRONLY | O_APPEND), EPERM);
  writer.Stop();
  EXPECT_EQ(writer.through(), 0) << writer.refused() << " writes were refused";
  EXPECT_GT(writer.refused(), 0);
  EXPECT_EQ(ReadFile(secret + "/plan.txt"), "quarterly numbers\n");
  std::cout << "failed restarts test: " << writer.refused() << " writes refused, "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started).count()
            << " ms\n";
}

// Opens `path` for writing (creating it when missing) in a new process running as nobody
// (uid and gid 65534, no other groups), and with `data` writes it there. 0 or the errno.
int WriteAsNobody(const std::string& path, const std::string& data = "") {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0) _exit(errno);
    const bool written =
        data.empty() || write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    _exit(written ? 0 : errno);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// TolvanFilter killed with SIGKILL, twice in a row: the service notices, starts another,
// uploads the setting in force and judges again by itself, without any TolvanCtl command,
// and its log says what happened. Writes by nobody into the protected folder are refused
// again within 20 s; writes elsewhere on the filesystem go through.
TEST_F(Service, AKilledFilterIsReplacedAndProtectsAgainWithoutACommand) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  ASSERT_TRUE(EnterPrivateMountNamespace()) << std::strerror(errno);
  const std::string point = base_ + "/mnt";
  const std::string secret = ProtectOnScratch(point, "size=1m");
  ASSERT_FALSE(secret.empty());
  // Nobody answers questions here: the rule blocks on its own.
  std::string setting = WriteProtectSetting(secret);
  const std::string program_option = "<Key name=\"AcceptService\">0</Key>";
  setting.insert(setting.find(program_option) + program_option.size(),
                 "<Key name=\"AcceptIfNoUI\">0</Key>");
  WriteFile(base_ + "/data/Orvantis/Tolvan/Setting.xml", setting);
  // As far as modes go nobody may write everywhere on the scratch filesystem: only the
  // filter refuses.
  for (const std::string& folder : {point, secret}) chmod(folder.c_str(), 0777);
  chmod((secret + "/plan.txt").c_str(), 0666);
  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
  EXPECT_EQ(WriteAsNobody(secret + "/plan.txt"), EPERM);
  EXPECT_EQ(WriteAsNobody(point + "/free.txt", "a"), 0);

  const std::string run = base_ + "/run/";
  int filter = platform::FilterLockHolder(run);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    ASSERT_GT(filter, 0) << ServiceLog();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(filter, SIGKILL), 0);
    // Only opened, never written: an open let through while no filter runs changes nothing.
    EXPECT_TRUE(WaitFor([&] {
      const int now = platform::FilterLockHolder(run);
      return now > 0 && now != filter && WriteAsNobody(secret + "/plan.txt") == EPERM;
    }, 20000ms)) << ServiceLog();
    const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - killed).count();
    EXPECT_EQ(WriteAsNobody(point + "/free.txt", std::to_string(round)), 0);
    EXPECT_EQ(Ctl({"status"}), 0) << "protection runs";
    std::cout << "kill " << round << ": writes refused again after " << back << " ms\n";
    filter = platform::FilterLockHolder(run);
  }
  EXPECT_EQ(ReadFile(secret + "/plan.txt"), "quarterly numbers\n");
  EXPECT_EQ(ReadFile(point + "/free.txt"), "a12");
  const std::string log = ServiceLog();
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("the scanner lost its link to the filter ("), 2u) << log;
  EXPECT_EQ(count(") has ended; starting it again"), 2u) << log;
  EXPECT_EQ(count("protection runs again: the scanner is connected to TolvanFilter (pid "), 2u)
      << log;
  EXPECT_EQ(log.find("runs unprotected"), std::string::npos) << log;
  EXPECT_EQ(log.find("Connection reset by peer"), std::string::npos) << log;

  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_), 0) << ServiceLog();
  EXPECT_TRUE(WaitFor([&] { return platform::FilterLockHolder(run) == 0; }))
      << "an orderly stop unloads the filter it started";
}

// 1,000 openers at once (10 processes of 100 threads, none of them root) write a file whose
// rule blocks, four times each: whatever the service manages to answer in time, not one of
// the 4,000 opens is allowed.
TEST_F(Service, AFloodOfNonRootOpenersIsAllowedNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  ASSERT_TRUE(EnterPrivateMountNamespace()) << std::strerror(errno);
  std::string secret = ProtectOnScratch(base_ + "/mnt", "size=1m", false, true);
  ASSERT_FALSE(secret.empty());
  const std::string file = secret + "/plan.txt";
  // The openers may write the file as far as its mode goes: only the filter refuses them.
  chmod(secret.c_str(), 0755);
  chmod(file.c_str(), 0666);
  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
  passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const Account account{"nobody", nobody->pw_uid, nobody->pw_gid};
  const auto started = std::chrono::steady_clock::now();
  std::vector<pid_t> openers;
  for (int p = 0; p < 10; ++p) {
    openers.push_back(SpawnAs(&account, "tolvan_filter_opener",
                              {"--threads", "100", "--repeat", "4", "--expect-denied", "w",
                               file},
                              base_ + "/opener" + std::to_string(p)));
  }
  for (size_t p = 0; p < openers.size(); ++p) {
    EXPECT_EQ(Wait(openers[p], 300000ms), 0)
        << "opener process " << p << " (102: an open was allowed)";
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(ReadFile(file), "quarterly numbers\n");
  EXPECT_EQ(Ctl({"status"}), 0);
  std::cout << "4000 opens by 1000 non-root openers refused in " << ms << " ms\n";
}

// With a small size limit the event log rotates again and again while blocks are logged
// from many processes: every file holds whole records only, no more files are kept than
// the limit says, and the newest block is in TolvanLog.log.
TEST_F(Service, RotationKeepsEveryRecordWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  ASSERT_TRUE(EnterPrivateMountNamespace()) << std::strerror(errno);
  env_.push_back("TOLVAN_LOG_MAX_BYTES=4096");
  env_.push_back("TOLVAN_LOG_KEEP_FILES=3");
  std::string secret = ProtectOnScratch(base_ + "/mnt", "size=1m", false, true);
  ASSERT_FALSE(secret.empty());
  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
  const auto started = std::chrono::steady_clock::now();
  // Blocks from four writers at once, each attempt a new process (a process's block is
  // remembered by the filter, and only the first is logged).
  std::vector<std::thread> writers;
  std::atomic<int> through{0};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 40; ++i)
        if (OpenInNewProcess(secret + "/plan.txt", O_WRONLY | O_APPEND) == 0) ++through;
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(through, 0);
  const std::string log = base_ + "/data/Orvantis/Tolvan/TolvanLog.log";
  // The last block written, then the files as they are.
  EXPECT_EQ(OpenInNewProcess(secret + "/plan.txt", O_RDWR), EPERM);
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(log + ".3"); })) << ServiceLog();
  std::this_thread::sleep_for(500ms);
  size_t records = 0;
  for (const std::string& name : {log, log + ".1", log + ".2", log + ".3"}) {
    SCOPED_TRACE(name);
    const std::string text = ReadFile(name);
    EXPECT_LE(text.size(), 4096u);
    const LogFileShape shape = ShapeOfLogFile(text);
    EXPECT_TRUE(shape.whole) << "broken record: " << shape.broken;
    EXPECT_FALSE(shape.records.empty());
    records += shape.records.size();
  }
  EXPECT_FALSE(std::filesystem::exists(log + ".4")) << "more files kept than allowed";
  EXPECT_GT(records, 8u);
  std::cout << "rotation test: " << records << " whole records in 4 files, "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started).count()
            << " ms\n";
}

TEST_F(Service, AFolderOpenIsJudgedAndPassedByAcceptDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  const std::string secret = MountSecretFolder("numbers\n");
  ASSERT_FALSE(secret.empty());
  const std::string setting = base_ + "/data/Orvantis/Tolvan/Setting.xml";
  const std::string log = base_ + "/data/Orvantis/Tolvan/TolvanLog.log";

  bool started = false;
  for (int accept : {0, 1}) {
    SCOPED_TRACE("AcceptDirectory " + std::to_string(accept));
    WriteFile(setting, FolderSetting(secret, accept));
    if (!started) {
      StartService(true);
      started = true;
    } else {
      ASSERT_EQ(Ctl({"restart"}), 0) << ServiceLog();  // reads the file again
    }
    ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
    // (A mount elsewhere on the machine restarts the scanner, and opens pass unexamined
    // for a moment: each result is waited for.)
    EXPECT_TRUE(WaitFor([&] {
      return OpenInNewProcess(secret, O_RDONLY | O_DIRECTORY) == (accept ? 0 : EPERM);
    }));
    // The rule itself holds either way: the file in the folder is refused.
    EXPECT_TRUE(WaitFor([&] { return OpenInNewProcess(secret + "/plan.txt", O_RDONLY) == EPERM; }));
  }
  // The refused folder open left its record.
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(log).find("\"CheckFile\" = \"" + secret + "\"\r\n") != std::string::npos;
  })) << ReadFile(log);
}
// The first example of docs/examples/ as an administrator would use it, only with its folder
// moved onto a scratch tmpfs: every program but the one it names is refused, reading too.
TEST_F(Service, TheOnlyOneProgramExampleIsEnforced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
  std::string point = base_ + "/mnt";
  std::filesystem::create_directories(point);
  ASSERT_EQ(mount("tolvan-e2e", point.c_str(), "tmpfs", 0, "size=1m"), 0);
  mounted_ = point;
  std::string payroll = point + "/payroll";
  std::filesystem::create_directories(payroll + "/2026");
  WriteFile(payroll + "/2026/march.ods", "salaries\n");
  env_.push_back("TOLVAN_FILTER_MOUNTS=" + point);
  std::string example = ReadFile(std::string(TOLVAN_SOURCE_DIR) + "/docs/examples/only-one-program.xml");
  size_t at = example.find("/srv/payroll/*");
  ASSERT_NE(at, std::string::npos);
  example.replace(at, std::strlen("/srv/payroll"), payroll);
  std::string file = Setting("only-one-program.xml", example);
  std::string out;
  EXPECT_EQ(Ctl({"check-setting", file}, &out), 0) << out;

  // Started as systemd starts it, logging to a journal of the test's own.
  DatagramSink journal(base_ + "/journal.socket");
  env_.push_back("INVOCATION_ID=0123456789abcdef0123456789abcdef");
  env_.push_back("TOLVAN_JOURNAL_SOCKET=" + journal.path());
  StartService(true);
  ASSERT_EQ(Ctl({"set-setting", file}, &out), 0) << out << ServiceLog();
  ASSERT_EQ(Ctl({"status"}), 0);
  // This test program is not LibreOffice: reading and writing below the folder are refused.
  for (int flags : {O_RDONLY, O_WRONLY | O_APPEND}) {
    errno = 0;
    int fd = open((payroll + "/2026/march.ods").c_str(), flags);
    EXPECT_EQ(fd, -1) << flags;
    EXPECT_EQ(errno, EPERM) << flags;
    if (fd >= 0) close(fd);
  }
  // Listing the folder itself is allowed (AcceptDirectory); next to it, all is as before.
  EXPECT_TRUE(std::filesystem::exists(payroll + "/2026"));
  WriteFile(point + "/free.txt", "ok");
  EXPECT_EQ(ReadFile(point + "/free.txt"), "ok");
  // Under systemd, the block reached the journal once, with its own fields.
  std::vector<std::map<std::string, std::string>> blocks =
      journal.Entries("TOLVAN_RULE", "Payroll");
  ASSERT_FALSE(blocks.empty()) << ServiceLog();
  EXPECT_EQ(blocks[0]["TOLVAN_KIND"], "Block");
  EXPECT_EQ(blocks[0]["MESSAGE_ID"], "7d3c2f5e1a9b4c60b8e4d1f2a6c3b001");
  EXPECT_EQ(blocks[0]["PRIORITY"], "4");
  EXPECT_EQ(blocks[0]["SYSLOG_IDENTIFIER"], "Orvantis_TolvanService");
  EXPECT_EQ(blocks[0]["TOLVAN_TARGET"], payroll + "/2026/march.ods");
  EXPECT_EQ(blocks[0]["TOLVAN_PID"], std::to_string(getpid()));
  EXPECT_FALSE(blocks[0]["TOLVAN_PROGRAM"].empty());
  EXPECT_FALSE(blocks[0]["TOLVAN_USER"].empty());
  EXPECT_EQ(ServiceLog().find("EventID="), std::string::npos)
      << "under the journal the reports are not echoed to stderr: " << ServiceLog();
  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_), 0) << ServiceLog();
  EXPECT_EQ(journal.Entries("TOLVAN_EVENT_ID", "0x00000001").size(), 1u) << "stopped, once";
}

// A damaged setting at start: the service serves (so a user interface can mend it), tells
// systemd that protection is off and why, and logs the failure at error priority.
TEST_F(Service, ADamagedSettingAtStartIsReportedToSystemd) {
  DatagramSink journal(base_ + "/journal.socket");
  DatagramSink notify(base_ + "/notify.socket");
  env_.push_back("INVOCATION_ID=0123456789abcdef0123456789abcdef");
  env_.push_back("TOLVAN_JOURNAL_SOCKET=" + journal.path());
  env_.push_back("NOTIFY_SOCKET=" + notify.path());
  std::filesystem::create_directories(base_ + "/data/Orvantis/Tolvan");
  std::string setting = base_ + "/data/Orvantis/Tolvan/Setting.xml";
  WriteFile(setting, "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n<Foo>\n");
  StartService();
  EXPECT_EQ(Ctl({"status"}), 3);
  ASSERT_TRUE(WaitFor([&] { return !notify.Messages().empty(); }));
  EXPECT_EQ(notify.Messages()[0],
            "READY=1\nSTATUS=serving; protection is OFF: " +
                std::string(kTextSettingLoadFailed) + " : " + setting + ", line 3: 無効なタグです");
  auto errors = journal.Entries("PRIORITY", "3");
  bool named = false;
  for (auto& entry : errors) named |= entry["MESSAGE"].find(setting + ", line 3") != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(journal.Messages());
  EXPECT_EQ(journal.Entries("TOLVAN_EVENT_ID", "0xC0000080").size(), 1u)
      << "the scanner start error, once";
}


// A rule that puts every write into `folder` to the user (services included), blocking
// when nobody can answer, also while the machine is starting. Written by hand in the
// form the service itself writes (tabs, CR LF), so that a copy read back from the service
// can be compared with it byte for byte.
std::string AskSetting(const std::string& folder) {
  return "<?xml version=\"1.0\"?>\r\n<!--Orvantis CWorkspace class.-->\r\n"
         "<CWorkspaceClass type=\"CWorkspace\">\r\n"
         "\t<Subnode name=\"CWorkspace\">\r\n"
         "\t\t<Subnode name=\"Setting\">\r\n"
         "\t\t\t<Subnode name=\"ProtectRule\">\r\n"
         "\t\t\t\t<Subnode name=\"ProtectRule_0000\">\r\n"
         "\t\t\t\t\t<Key name=\"Name\">Docs</Key>\r\n"
         "\t\t\t\t\t<Subnode name=\"EditInfo\">\r\n"
         "\t\t\t\t\t\t<Subnode name=\"Description\">\r\n"
         "\t\t\t\t\t\t\t<Key name=\"Title\">書類</Key>\r\n"
         "\t\t\t\t\t\t</Subnode>\r\n"
         "\t\t\t\t\t</Subnode>\r\n"
         "\t\t\t\t\t<Subnode name=\"ProtectInfo\">\r\n"
         "\t\t\t\t\t\t<Key name=\"EventType\">FileAccess</Key>\r\n"
         "\t\t\t\t\t\t<Subnode name=\"ProtectPathList\">\r\n"
         "\t\t\t\t\t\t\t<Key name=\"ProtectPathList_0000\">" + folder + "/*</Key>\r\n"
         "\t\t\t\t\t\t</Subnode>\r\n"
         "\t\t\t\t\t\t<Subnode name=\"AccessType\">\r\n"
         "\t\t\t\t\t\t\t<Key name=\"ReadAccess\">0</Key>\r\n"
         "\t\t\t\t\t\t\t<Key name=\"WriteAccess\">1</Key>\r\n"
         "\t\t\t\t\t\t</Subnode>\r\n"
         "\t\t\t\t\t\t<Subnode name=\"ProtectOption\">\r\n"
         "\t\t\t\t\t\t\t<Key name=\"BootTimeProtect\">1</Key>\r\n"
         "\t\t\t\t\t\t</Subnode>\r\n"
         "\t\t\t\t\t\t<Subnode name=\"ProgramOption\">\r\n"
         "\t\t\t\t\t\t\t<Key name=\"AcceptService\">0</Key>\r\n"
         "\t\t\t\t\t\t\t<Key name=\"AcceptIfNoUI\">0</Key>\r\n"
         "\t\t\t\t\t\t</Subnode>\r\n"
         "\t\t\t\t\t</Subnode>\r\n"
         "\t\t\t\t</Subnode>\r\n"
         "\t\t\t</Subnode>\r\n"
         "\t\t</Subnode>\r\n"
         "\t</Subnode>\r\n"
         "</CWorkspaceClass>\r\n";
}

// The service with the real filter on a scratch tmpfs, a folder whose writes are put to
// the user, and programs (children of this test) that write there.
class AlertService : public Service {
 protected:
  void SetUp() override {
    Service::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
    std::string point = base_ + "/mnt";
    std::filesystem::create_directories(point);
    ASSERT_EQ(mount("tolvan-alert", point.c_str(), "tmpfs", 0, "size=1m"), 0);
    mounted_ = point;
    secret_ = point + "/secret";
    std::filesystem::create_directories(secret_);
    WriteFile(secret_ + "/plan.txt", "numbers\n");
    env_.push_back("TOLVAN_FILTER_MOUNTS=" + point);
    std::filesystem::create_directories(base_ + "/data/Orvantis/Tolvan");
    WriteFile(SettingFile(), AskSetting(secret_));
    StartService(true);
    ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
  }

  std::string SettingFile() { return base_ + "/data/Orvantis/Tolvan/Setting.xml"; }
  std::string EventLog() { return ReadFile(base_ + "/data/Orvantis/Tolvan/TolvanLog.log"); }

  // A child that opens the protected file for writing `opens` times, one after the other
  // (as the account `as` when given).
  // Exit code 0 when every open succeeded, 10 + n when open n was refused. After the
  // first open it waits for `go` (a pipe) when given.
  pid_t Writer(int opens, int go = -1, const Account* as = nullptr) {
    std::string path = secret_ + "/plan.txt";
    pid_t pid = fork();
    if (pid == 0) {
      if (as != nullptr && !BecomeAccount(*as)) _exit(98);
      for (int n = 0; n < opens; ++n) {
        if (n == 1 && go >= 0) {
          char byte;
          if (read(go, &byte, 1) != 1) _exit(99);
        }
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) _exit(10 + n);
        close(fd);
      }
      _exit(0);
    }
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  // The IDs of the alerts a `watch --json` printed, in order.
  std::vector<int> AlertIds(const std::string& file) {
    std::vector<int> ids;
    std::string text = ReadFile(file);
    const std::string key = "\"AlertID\":\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      ids.push_back(std::atoi(text.c_str() + at + key.size()));
    }
    return ids;
  }
  // Waits until the watcher has printed more than `seen` alerts; the latest ID, or 0.
  int NextAlert(const std::string& file, size_t seen) {
    int id = 0;
    WaitFor([&] {
      std::vector<int> ids = AlertIds(file);
      if (ids.size() <= seen) return false;
      id = ids.back();
      return true;
    }, 10000ms);
    return id;
  }

  // A writer's open raises an alert (seen by the watcher printing to `watch`), which is
  // answered with `answer` (an accept for the rule): the open goes through.
  void AcceptAWriterForTheRule(const std::string& watch, const std::string& answer) {
    pid_t writer = Writer(1);
    int id = NextAlert(watch, 0);
    ASSERT_GE(id, 10000) << ServiceLog();
    EXPECT_EQ(Ctl({"answer", std::to_string(id), answer}), 0);
    EXPECT_EQ(Wait(writer), 0);
  }

  std::string secret_;
};

TEST_F(AlertService, NobodyConnectedTheRuleDecidesAtOnce) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait(Writer(1)), 10) << "blocked: AcceptIfNoUI is off";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "nobody was waited for";
  EXPECT_TRUE(WaitFor([&] { return EventLog().find("ファイルへのアクセスをブロックしました。") != std::string::npos; }))
      << EventLog();
}

TEST_F(AlertService, TemporaryAcceptCoversTheSameProcessOnlyAndTwoAnswersCountOnce) {
  std::string watch = Watch({"--json"});
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t writer = Writer(2, go[0]);
  int id = NextAlert(watch, 0);
  ASSERT_GE(id, 10000) << ReadFile(watch) << ServiceLog();
  std::string shown = ReadFile(watch);
  EXPECT_NE(shown.find("\"TargetPath\":\"" + secret_ + "/plan.txt\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"ProcessPID\":\"" + std::to_string(writer) + "\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"RuleName\":\"Docs\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"RuleTitle\":\"書類\""), std::string::npos) << shown;
  // The question waiting now, as TolvanCtl alerts shows it (this test runs as root).
  std::string out, err;
  ASSERT_EQ(Ctl({"alerts", "--json"}, &out, &err), 0) << err;
  EXPECT_EQ(out.rfind("[{\"ID\":\"" + std::to_string(id) + "\",\"Program\":", 0), 0u) << out;
  EXPECT_NE(out.find("\"File\":\"" + secret_ + "/plan.txt\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"Access\":\"write\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"Rule\":\"Docs\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"PID\":\"" + std::to_string(writer) + "\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"Since\":\"20"), std::string::npos) << out;

  // Two user interfaces answer the same alert: exactly one answer counts.
  int first = Ctl({"answer", std::to_string(id), "ALERT_TEMPORARY_ACCEPT_FILE"});
  int second = Ctl({"answer", std::to_string(id), "ALERT_BLOCK_ALL"});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1) << "a repeated answer is refused";
  // The same process opens again: the answer decides, nobody is asked.
  ASSERT_EQ(write(go[1], "x", 1), 1);
  EXPECT_EQ(Wait(writer), 0);
  close(go[0]);
  close(go[1]);
  std::vector<int> ids = AlertIds(watch);
  EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [&](int seen) { return seen == id; }))
      << "only the one alert (posted again while unanswered)";
  EXPECT_EQ(ReadFile(SettingFile()).find("AcceptProgramList"), std::string::npos)
      << "a temporary answer is not saved";

  // A new process is asked again.
  size_t seen = ids.size();
  pid_t next = Writer(1);
  int again = NextAlert(watch, seen);
  EXPECT_NE(again, id);
  EXPECT_EQ(Ctl({"answer", std::to_string(again), "ALERT_TEMPORARY_BLOCK_FILE"}), 0);
  EXPECT_EQ(Wait(next), 10);
  EXPECT_TRUE(WaitFor([&] { return EventLog().find("SetTemporaryBlockFile") != std::string::npos; }))
      << EventLog();
}

TEST_F(AlertService, AcceptAndRememberIsSavedAndHoldsAfterARestart) {
  std::string watch = Watch({"--json"});
  AcceptAWriterForTheRule(watch, "alert_accept_rule");
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(ReadFile(SettingFile()).find(program), std::string::npos) << ReadFile(SettingFile());

  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_), 0) << ServiceLog();
  StartService(true);
  ASSERT_TRUE(WaitFor([&] { return Ctl({"status"}) == 0; })) << ServiceLog();
  size_t seen = AlertIds(watch).size();
  EXPECT_EQ(Wait(Writer(1)), 0) << "the program is accepted for the rule";
  EXPECT_EQ(AlertIds(watch).size(), seen) << "nobody was asked";
}

TEST_F(AlertService, ReadingTheSettingNeverChangesItAndAnAnswerAddsOnlyTheProgram) {
  const std::string hand_written = ReadFile(SettingFile());
  ASSERT_EQ(hand_written, AskSetting(secret_));
  std::string out;
  ASSERT_EQ(Ctl({"get-setting"}, &out), 0);
  EXPECT_EQ(out, hand_written) << "after the scanner's start";
  ASSERT_EQ(Ctl({"restart"}), 0);
  ASSERT_EQ(Ctl({"get-setting"}, &out), 0);
  EXPECT_EQ(out, hand_written) << "after a restart";
  EXPECT_EQ(ReadFile(SettingFile()), hand_written);

  // The save an answer makes adds the program and the time stamp, nothing else.
  AcceptAWriterForTheRule(Watch({"--json"}), "ALERT_ACCEPT_RULE");
  const std::string saved = ReadFile(SettingFile());
  EXPECT_NE(saved.find("AcceptProgramList"), std::string::npos) << saved;
  for (const char* list : {"ProtectFileList", "ExclusionPathList", "ExclusionFileList"}) {
    EXPECT_EQ(saved.find(list), std::string::npos) << list << " came from nowhere:\n" << saved;
  }
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(saved, "<Subnode"), count(hand_written, "<Subnode") + 1) << saved;
  EXPECT_EQ(count(saved, "<Key"), count(hand_written, "<Key") + 2) << "the program, LastUpdate";
}

TEST_F(AlertService, BlackListWithTerminateEndsTheProgram) {
  std::string watch = Watch({"--json"});
  pid_t writer = Writer(1);
  int id = NextAlert(watch, 0);
  ASSERT_GE(id, 10000) << ServiceLog();
  EXPECT_EQ(Ctl({"answer", std::to_string(id), "ALERT_BLOCK_ALL", "--terminate"}), 0);
  EXPECT_EQ(Wait(writer), 128 + SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return EventLog().find("TerminateProcess") != std::string::npos; }))
      << EventLog();
  // The answer's own record follows the termination's, from the log's writer thread, and
  // the save follows the answer: waited for, not assumed.
  EXPECT_TRUE(WaitFor([&] { return EventLog().find("SetBlockAll") != std::string::npos; }))
      << EventLog();
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(SettingFile()).find("BlockProgramList") != std::string::npos;
  }));
}

TEST_F(AlertService, TheSlotFreesWhenTheWaitingProgramDies) {
  std::string watch = Watch({"--json"});
  pid_t writer = Writer(1);
  int id = NextAlert(watch, 0);
  ASSERT_GE(id, 10000) << ServiceLog();
  kill(writer, SIGKILL);
  EXPECT_EQ(Wait(writer), 128 + SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return EventLog().find("ファイルへのアクセスをブロックしました。") != std::string::npos; }, 10000ms))
      << "the question ended with the rule's no-answer outcome";
  EXPECT_EQ(Ctl({"answer", std::to_string(id), "ALERT_ACCEPT_ALL"}), 1) << "too late";
  size_t seen = AlertIds(watch).size();
  pid_t next = Writer(1);
  int again = NextAlert(watch, seen);
  EXPECT_GT(again, id) << "a new alert, with a new ID";
  EXPECT_EQ(Ctl({"answer", std::to_string(again), "ALERT_ACCEPT_ALL"}), 0)
      << ReadFile(watch) << EventLog() << ServiceLog();
  EXPECT_EQ(Wait(next), 0);
}

}  // namespace
}  // namespace tolvan

// ---- Several accounts: who may do what --------------------------------------------------

namespace tolvan {
namespace {

// The service as root with test accounts; commands run as any of them.
class MultiUser : public Service {
 protected:
  void SetUp() override {
    Service::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root: creates local accounts";
    ASSERT_TRUE(accounts_.Create()) << "cannot create test accounts";
    service_args_ = {"--admin-group=" + accounts_.group()};
  }

  TestAccounts accounts_;
};

TEST_F(MultiUser, CommandsThatChangeProtectionAreServedToAdministratorsOnly) {
  StartService();
  ASSERT_EQ(Ctl({"set-setting", Setting("demo.xml", DemoSetting(0))}), 0);
  ASSERT_EQ(Ctl({"status"}), 0);
  std::string setting_file = base_ + "/data/Orvantis/Tolvan/Setting.xml";
  std::string other = Readable("other.xml", DemoSetting(0));
  struct Peer {
    const char* who;
    const Account* account;
    bool admin;
  } peers[] = {
      {"root", nullptr, true},
      {"admin-group member", &accounts_.admin, true},
      {"other user", &accounts_.user, false},
  };
  for (const Peer& p : peers) {
    struct Row {
      std::vector<std::string> args;
      bool changes;
    } rows[] = {
        {{"status"}, false},
        {{"get-setting"}, false},
        {{"set-setting", other}, true},
        {{"restart"}, true},
        {{"stop"}, true},
    };
    for (const Row& row : rows) {
      std::string before = ReadFile(setting_file);
      std::string err;
      int code = CtlAs(p.account, row.args, &err);
      std::string what = std::string(p.who) + " " + row.args[0];
      if (!row.changes || p.admin) {
        EXPECT_EQ(code, 0) << what << ": " << err << ServiceLog();
      } else {
        EXPECT_EQ(code, 1) << what;
        EXPECT_NE(err.find("サービスはアクセスを拒否しました"), std::string::npos) << what << ": " << err;
        EXPECT_EQ(ReadFile(setting_file), before) << what << " changed nothing";
        EXPECT_EQ(Ctl({"status"}), 0) << what << ": protection still on";
      }
    }
    ASSERT_EQ(Ctl({"restart"}), 0);
  }
  std::string log = ServiceLog();
  EXPECT_NE(log.find("administrators: root and the members of group \"" + accounts_.group() + "\""),
            std::string::npos) << log;
  EXPECT_NE(log.find("refused command Stop from uid " + std::to_string(accounts_.user.uid)),
            std::string::npos) << log;
  EXPECT_NE(log.find("command Stop from uid " + std::to_string(accounts_.admin.uid)),
            std::string::npos) << log;
}

// TolvanCtl delete-log: another user is refused and the log stays; a member of the admin
// group (and root) empties it, and the emptied log's first record names who did.
TEST_F(MultiUser, DeleteLogIsServedToAdministratorsOnly) {
  StartService();
  const std::string log = base_ + "/data/Orvantis/Tolvan/TolvanLog.log";
  const std::string old_record = "[LogEntry]\r\n\"LogText\" = \"old\"\r\n\r\n";
  WriteFile(log, old_record);
  WriteFile(log + ".1", old_record);
  std::string err;
  EXPECT_EQ(CtlAs(&accounts_.user, {"delete-log"}, &err), 1);
  EXPECT_NE(err.find("deleting the event log was refused"), std::string::npos) << err;
  EXPECT_NE(err.find("サービスはアクセスを拒否しました"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(log), old_record);
  EXPECT_TRUE(std::filesystem::exists(log + ".1"));
  EXPECT_TRUE(WaitFor([&] {
    return ServiceLog().find("refused command DeleteLog from uid " +
                             std::to_string(accounts_.user.uid)) != std::string::npos;
  })) << ServiceLog();

  for (const Account* admin : std::vector<const Account*>{&accounts_.admin, nullptr}) {
    const std::string name = admin != nullptr ? admin->name : "root";
    EXPECT_EQ(CtlAs(admin, {"delete-log"}, &err), 0) << name << ": " << err << ServiceLog();
    EXPECT_FALSE(std::filesystem::exists(log + ".1")) << name;
    std::string text = ReadFile(log);
    LogFileShape shape = ShapeOfLogFile(text);
    EXPECT_TRUE(shape.whole) << text;
    ASSERT_EQ(shape.records.size(), 1u) << name << ": " << text;
    EXPECT_NE(shape.records[0].find("\"LogType\" = \"LogDeleted\""), std::string_view::npos) << text;
    EXPECT_NE(shape.records[0].find("\"ProcessUser\" = \"" + name + "\""), std::string_view::npos)
        << text;
  }
  EXPECT_EQ(Ctl({"bogus-log"}), 2);
  EXPECT_EQ(Ctl({"delete-log", "now"}), 2);
}

// The real filter asks about a protected file that two ordinary users may write.
class MultiUserAlerts : public AlertService {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: creates local accounts, runs TolvanFilter";
    ASSERT_TRUE(accounts_.Create()) << "cannot create test accounts";
    service_args_ = {"--admin-group=" + accounts_.group()};
    AlertService::SetUp();
    if (IsSkipped()) return;
    // Open to every user by its modes: only the rule stands between them and the file.
    chmod(secret_.c_str(), 0777);
    chmod((secret_ + "/plan.txt").c_str(), 0666);
  }
  TestAccounts accounts_;
};

// Each user sees and answers only their own program's question, an administrator sees and
// answers both; a refused answer changes nothing and ends nothing.
TEST_F(MultiUserAlerts, AQuestionReachesAndIsAnsweredByItsUserOrAnAdministrator) {
  const Account& user = accounts_.user;
  const Account& other = accounts_.other;
  std::string seen_by_user = WatchAs(&user);
  std::string seen_by_other = WatchAs(&other);
  std::string seen_by_root = WatchAs(nullptr);

  pid_t writer = Writer(1, -1, &user);
  int id = NextAlert(seen_by_root, 0);
  ASSERT_GE(id, 10000) << ReadFile(seen_by_root) << ServiceLog();
  EXPECT_EQ(NextAlert(seen_by_user, 0), id) << "the program's user is asked";
  std::string err;
  // Another user may neither answer nor end the program.
  EXPECT_EQ(CtlAs(&other, {"answer", std::to_string(id), "ALERT_TEMPORARY_BLOCK_FILE", "--terminate"}, &err), 1);
  EXPECT_NE(err.find("サービスはアクセスを拒否しました"), std::string::npos) << err;
  // The program's user may not change every user's rules with their answer.
  EXPECT_EQ(CtlAs(&user, {"answer", std::to_string(id), "ALERT_ACCEPT_ALL"}), 1);
  EXPECT_EQ(waitpid(writer, nullptr, WNOHANG), 0) << "the program still waits";
  EXPECT_EQ(CtlAs(&user, {"answer", std::to_string(id), "ALERT_TEMPORARY_ACCEPT_FILE"}, &err), 0) << err;
  EXPECT_EQ(Wait(writer), 0) << "allowed by its user's answer";
  EXPECT_EQ(ReadFile(SettingFile()).find("ExclusionProgramList"), std::string::npos)
      << "the refused answer changed no rule";
  std::string log = ServiceLog();
  EXPECT_NE(log.find("refused command AlertResponse from uid " + std::to_string(other.uid)),
            std::string::npos) << log;

  // The other user's program: only they and the administrator hear of it, and the
  // administrator may end it.
  size_t user_seen = AlertIds(seen_by_user).size();
  size_t root_seen = AlertIds(seen_by_root).size();
  pid_t second = Writer(1, -1, &other);
  int next = NextAlert(seen_by_root, root_seen);
  ASSERT_GT(next, id) << ServiceLog();
  EXPECT_EQ(NextAlert(seen_by_other, 0), next);
  EXPECT_EQ(CtlAs(&user, {"answer", std::to_string(next), "ALERT_TEMPORARY_BLOCK_FILE", "--terminate"}), 1);
  EXPECT_EQ(Ctl({"answer", std::to_string(next), "ALERT_TEMPORARY_BLOCK_FILE", "--terminate"}), 0);
  EXPECT_EQ(Wait(second), 128 + SIGKILL);
  EXPECT_EQ(AlertIds(seen_by_user).size(), user_seen) << "never shown to another user";
  std::vector<int> others = AlertIds(seen_by_other);
  EXPECT_TRUE(std::all_of(others.begin(), others.end(), [&](int seen) { return seen == next; }))
      << "only their own program's question: " << ReadFile(seen_by_other);
}

// A runtime folder that is a symbolic link (to a folder its owner controls) is refused by
// every program that would trust it, naming the folder and the reason.
TEST_F(MultiUser, ASymlinkedRuntimeFolderIsRefusedByEveryProgram) {
  std::string theirs = base_ + "/theirs";
  std::filesystem::create_directories(theirs);
  ASSERT_EQ(chown(theirs.c_str(), accounts_.user.uid, accounts_.user.gid), 0);
  ASSERT_EQ(symlink(theirs.c_str(), (base_ + "/run").c_str()), 0);
  struct Program {
    const char* name;
    std::vector<std::string> args;
  } programs[] = {{"TolvanService", {}},
                  // Marks nothing even if it did start: no filesystem is mounted there.
                  {"TolvanFilter", {"--foreground", "--mounts-under", base_ + "/nothing"}},
                  {"TolvanRegistry", {"--foreground"}}};
  for (const Program& program : programs) {
    std::string out = base_ + "/" + program.name + ".log";
    EXPECT_EQ(Wait(Spawn(program.name, program.args, out)), 1) << program.name;
    std::string err = ReadFile(out + ".err");
    EXPECT_NE(err.find("refusing folder " + base_ + "/run: a symbolic link"), std::string::npos)
        << program.name << ": " << err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(theirs)) << "nothing was put in the user's folder";
}

// A port another user holds is not the filter: the service sends it nothing and does not
// report protection.
TEST_F(MultiUser, AFilterPortHeldByAnotherUserIsRefused) {
  std::string run = base_ + "/run/";
  std::filesystem::create_directories(run);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t impostor = fork();
  if (impostor == 0) {
    // Set up as root would (the lock, the name), then listening as the user: the socket's
    // credentials are those of the process that listens.
    int lock = open((run + platform::kFilterLockFileName).c_str(), O_RDWR | O_CREAT, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) _exit(2);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = run + std::string(kPortName);
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(3);
    chmod(path.c_str(), 0666);
    if (!BecomeAccount(accounts_.user) || listen(fd, 8) != 0) _exit(4);
    if (write(ready[1], "x", 1) != 1) _exit(5);
    std::vector<int> taken;
    for (;;) {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) _exit(0);
      taken.push_back(c);
      char byte;
      if (recv(c, &byte, 1, MSG_DONTWAIT) > 0) _exit(9);  // something was sent: the leak
    }
  }
  ASSERT_GT(impostor, 0);
  children_.push_back(impostor);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(Ctl({"status"}), 1) << "no service yet";
  std::filesystem::create_directories(base_ + "/data/Orvantis/Tolvan");
  WriteFile(base_ + "/data/Orvantis/Tolvan/Setting.xml", DemoSetting(0));
  StartService(/*real_filter=*/true);  // the impostor's port
  EXPECT_EQ(Ctl({"status"}), 3) << "not protecting";
  EXPECT_TRUE(WaitFor([&] {
    return ServiceLog().find("held by uid " + std::to_string(accounts_.user.uid)) != std::string::npos;
  })) << ServiceLog();
  EXPECT_EQ(waitpid(impostor, nullptr, WNOHANG), 0) << "the impostor received nothing";
  close(ready[0]);
  close(ready[1]);
}

// A FIFO in place of Setting.xml is a load error with its reason; nothing waits on it.
TEST_F(Service, AFifoSettingFileIsALoadErrorAndCommandsKeepAnswering) {
  std::string folder = base_ + "/data/Orvantis/Tolvan/";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(mkfifo((folder + "Setting.xml").c_str(), 0644), 0);
  StartService();
  EXPECT_EQ(Ctl({"status"}), 3);
  EXPECT_EQ(Ctl({"restart"}), 1) << "the setting cannot be read";
  std::string out;
  EXPECT_EQ(Ctl({"get-setting"}, &out), 0);
  EXPECT_TRUE(WaitFor([&] { return ServiceLog().find("not a regular file") != std::string::npos; }))
      << ServiceLog();
  kill(service_, SIGTERM);
  EXPECT_EQ(Wait(service_, 10000ms), 0) << "the stop is not held up";
}

// A user who floods the command socket with connections costs a few log lines, and root's
// commands keep being answered meanwhile.
TEST_F(MultiUser, AConnectFloodIsLoggedBoundedAndRootKeepsBeingAnswered) {
  StartService();
  ASSERT_EQ(Ctl({"set-setting", Setting("demo.xml", DemoSetting(0))}), 0);
  std::string socket = base_ + "/run/" + std::string(kCommandPipeName);
  pid_t flood = fork();
  if (flood == 0) {
    if (!BecomeAccount(accounts_.user)) _exit(2);
    std::vector<int> held;
    auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until) {
      std::string error;
      int fd = platform::ConnectSeqPacket(socket, &error);
      if (fd >= 0 && held.size() < 40) {
        held.push_back(fd);
      } else if (fd >= 0) {
        close(fd);
      }
    }
    _exit(0);
  }
  ASSERT_GT(flood, 0);
  children_.push_back(flood);
  std::string codes;
  for (int i = 0; i < 5; ++i) {
    std::string err;
    int code = Ctl({"status"}, nullptr, &err);
    codes += std::to_string(code) + " " + err + "\n";
  }
  EXPECT_EQ(codes, "0 \n0 \n0 \n0 \n0 \n") << ServiceLog();
  EXPECT_EQ(Wait(flood), 0);
  std::string log = ServiceLog();
  size_t lines = 0;
  for (size_t at = log.find("refused a connection"); at != std::string::npos;
       at = log.find("refused a connection", at + 1)) {
    ++lines;
  }
  EXPECT_GE(lines, 1u) << log;
  EXPECT_LE(lines, 4u) << "one line per uid and reason per interval: " << log;
}

}  // namespace
}  // namespace tolvan
