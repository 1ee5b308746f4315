// TolvanRuleEditor as a person starts it: the real program on its own Xvfb screen, run as
// an unprivileged user with its own home, runtime folder and (service-less) data folder. A
// second start brings the first window forward and ends; the quit request closes the window
// as if the person had closed it and the placement is written; root is refused. With the
// real service: a rule added from a shipped template with real clicks is saved through the
// service when the user is one of its administrators, and refused (changes kept) otherwise;
// with the real service and filter too, the saved rule holds the user's program until the
// tray's popup has been answered.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <grp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/filter/testing/daemon_process.h"
#include "tray/testing/virtual_display.h"
#include "editor/settings/service_fixture_testing.h"
#include "platform/filter_launcher.h"
#include "platform/protected_folder.h"
#include "platform/scratch_folder_testing.h"
#include "tray/client/service_manager.h"
#include "tray/testing/popup_answer_click.h"

namespace tolvan::shell {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kUser = 65534;  // nobody: an ordinary desktop user for the editor
constexpr gid_t kGroup = 65534;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// Writes `request` to the stream socket at `path`; true when it was taken.
bool SendTo(const std::string& path, const std::string& request) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return close(fd), false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  close(fd);
  return sent;
}

class EditorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: runs the editor as another user";
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0) {
      GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup installs them)";
    }
    ASSERT_FALSE(scratch_.Path().empty());
    base_ = scratch_.Path();
    chmod(base_.c_str(), 0755);
    for (const char* folder : {"/home", "/xdg", "/data", "/run"}) {
      std::filesystem::create_directories(base_ + folder);
      ASSERT_EQ(chown((base_ + folder).c_str(), kUser, kGroup), 0);
      chmod((base_ + folder).c_str(), 0700);
    }
    StartXvfb();
  }
  void TearDown() override {
    first_.Kill();
    second_.Kill();
    xvfb_.Kill();
  }

  std::vector<std::string> Environment() {
    std::string asan = "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0";
    std::string data = data_dir_.empty() ? base_ + "/data" : data_dir_;
    std::string runtime = runtime_dir_.empty() ? base_ + "/run" : runtime_dir_;
    std::string home = home_.empty() ? base_ + "/home" : home_;
    return {"HOME=" + home, "XDG_RUNTIME_DIR=" + base_ + "/xdg", "TOLVAN_DATA_DIR=" + data,
            "TOLVAN_RUNTIME_DIR=" + runtime, "DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
            "PATH=/usr/bin:/bin", "LANG=C.UTF-8", asan};
  }

  bool StartEditor(testing::DaemonProcess& process, const std::string& log, bool as_user = true,
                   std::vector<std::string> args = {}, gid_t group = kGroup) {
    return Start(process, std::string(TOLVAN_PROGRAM_DIR) + "TolvanRuleEditor", args, log,
                 Environment(), as_user, group);
  }

  // Runs `program` with `args` and `env` as root or, with `as_user`, as the desktop user in
  // `group`; its output goes to `log`.
  static bool Start(testing::DaemonProcess& process, const std::string& program,
                    const std::vector<std::string>& args, const std::string& log,
                    const std::vector<std::string>& env, bool as_user, gid_t group = kGroup) {
    return process.Fork([=] {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      if (as_user && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(kUser) != 0)) return 126;
      std::vector<std::string> argv_text{program};
      argv_text.insert(argv_text.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (const std::string& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      return 127;
    });
  }

  // Moves the pointer onto `window` at (x, y) of it (which gives the window the keyboard:
  // there is no window manager here) and sends `keys` (xdotool's words), or a click.
  void Key(const std::string& window, const std::string& keys) {
    X("xdotool mousemove --window " + window + " 20 20 sleep 0.3 key " + keys);
  }
  void Click(const std::string& window, int x, int y) {
    X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
      " sleep 0.3 click 1");
  }
  // The one visible window titled `title`, waited for; empty when it did not come.
  std::string WaitWindow(const std::string& title) {
    std::string id;
    WaitFor([&] {
      id = X("xdotool search --onlyvisible --name '^" + title + "$' | head -1");
      return !id.empty();
    });
    if (!id.empty()) id.erase(id.find_last_not_of("\n") + 1);
    return id;
  }

  // "追加" on データ保護の設定, the first template of the first category, "追加" in the
  // picker; the rule is made (a progress window may come and go meanwhile).
  void AddRuleFromTemplate() {
    Click(frame_, kAddX, kAddY);
    std::string picker = WaitWindow("保護ルールの作成");
    ASSERT_FALSE(picker.empty()) << Shown() << ReadFile(base_ + "/first.log");
    Click(picker, kTemplateX, kTemplateY);
    Key(picker, "Return");
    std::string added = WaitWindow("ルールの追加");
    ASSERT_FALSE(added.empty()) << ReadFile(base_ + "/first.log");
    Key(added, "Return");
    ASSERT_TRUE(WaitFor([&] { return Windows("ルールの追加") == 0; }));
    Key(picker, "Escape");
    ASSERT_TRUE(WaitFor([&] { return Windows("保護ルールの作成") == 0; }));
  }
  // The visible windows' names and places, for a failure's message.
  std::string Shown() {
    return X("xdotool search --onlyvisible --name . getwindowname %@ getwindowgeometry %@");
  }
  // "設定の保存" with Ctrl+S, once a click on the window's empty list made it the active
  // window again.
  void SaveWithKeys() {
    Click(frame_, kListX, kListY);
    Key(frame_, "ctrl+s");
  }
  // Where the controls are in the editor's default 900x620 window and in the picker.
  static constexpr int kAddX = 680, kAddY = 157, kTemplateX = 330, kTemplateY = 45,
                       kSaveX = 55, kSaveY = 44, kListX = 500, kListY = 400;

  std::string X(const std::string& command) { return testing::RunOnDisplay(display_, command); }
  int Windows(const std::string& title) {
    std::string found = X("xdotool search --onlyvisible --name '^" + title + "$'");
    return static_cast<int>(std::count(found.begin(), found.end(), '\n'));
  }

  void StartXvfb() {
    display_ = testing::StartVirtualDisplay(xvfb_);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
  }

  test_support::ScratchFolder scratch_{"tolvan_editor_e2e"};
  std::string base_;
  std::string display_;
  std::string data_dir_;     // the service's folders, when a test runs one
  std::string runtime_dir_;
  std::string home_;         // the user's home, when not the scratch folder's
  std::string frame_;        // the editor's main window
  testing::DaemonProcess xvfb_;
  testing::DaemonProcess first_;
  testing::DaemonProcess second_;
};

TEST_F(EditorEndToEnd, OnePerSessionAndTheQuitRequest) {
  ASSERT_TRUE(StartEditor(first_, base_ + "/first.log"));
  // No service here: the editor warns first, then shows its window.
  ASSERT_TRUE(WaitFor([&] { return Windows("サービスへの接続") == 1; })) << ReadFile(base_ + "/first.log");
  // No window manager here: the keyboard goes to the window under the pointer.
  std::string box = X("xdotool search --onlyvisible --name '^サービスへの接続$' | head -1");
  box.erase(box.find_last_not_of("\n") + 1);
  std::this_thread::sleep_for(500ms);
  X("xdotool mousemove --window " + box + " 20 20 key Return");
  ASSERT_TRUE(WaitFor([&] { return Windows("Tolvan - 設定") == 1; })) << ReadFile(base_ + "/first.log");

  ASSERT_TRUE(StartEditor(second_, base_ + "/second.log"));
  EXPECT_EQ(second_.Wait(20000), 0) << ReadFile(base_ + "/second.log");
  EXPECT_EQ(Windows("Tolvan - 設定"), 1) << "the second start opened no window";
  EXPECT_TRUE(first_.running());

  ASSERT_TRUE(SendTo(base_ + "/xdg/{53F85973-6220-4c96-8264-79479DAE41A1}", "quit\n"));
  EXPECT_EQ(first_.Wait(20000), 0) << ReadFile(base_ + "/first.log");
  std::string placement = ReadFile(base_ + "/home/.config/Orvantis/TolvanRuleEditor.conf");
  EXPECT_NE(placement.find("[WindowStat]"), std::string::npos) << placement;
  EXPECT_NE(placement.find("Saved=1"), std::string::npos) << placement;
}

TEST_F(EditorEndToEnd, ASaveByAnotherProgramClosesTheEditor) {
  tolvan::testing::ServiceFixture service;
  CServiceManager client(service.runtime());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_TRUE(service.StartService(client)) << service.ServiceLog();
  data_dir_ = service.data();
  runtime_dir_ = service.runtime();

  ASSERT_TRUE(StartEditor(first_, base_ + "/first.log"));
  ASSERT_TRUE(WaitFor([&] { return Windows("Tolvan - 設定") == 1; })) << ReadFile(base_ + "/first.log");
  EXPECT_EQ(Windows("サービスへの接続"), 0) << "the editor reached the service";
  std::string frame = X("xdotool search --onlyvisible --name '^Tolvan - 設定$'");

  // TolvanCtl (an administrator) stores settings of its own.
  std::string other = service.scratch() + "other.xml";
  std::ofstream(other) << "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
                          "<Subnode name=\"CWorkspace\"><Subnode name=\"Setting\">"
                          "<Key name=\"LastUpdate\">2001/02/03 04:05:06</Key></Subnode></Subnode>\n"
                          "</CWorkspaceClass>\n";
  // An empty setting starts no protection (TolvanCtl then ends with 1), but it is stored.
  service.Ctl({"set-setting", other});
  ASSERT_NE(service.CtlLog().find("is the service's setting now"), std::string::npos) << service.CtlLog();
  // The window goes and the notice stands alone, under the window's title.
  std::string box;
  ASSERT_TRUE(WaitFor([&] {
    box = X("xdotool search --onlyvisible --name '^Tolvan - 設定$'");
    return !box.empty() && box != frame && Windows("Tolvan - 設定") == 1;
  })) << ReadFile(base_ + "/first.log");
  box.erase(box.find_last_not_of("\n") + 1);
  std::this_thread::sleep_for(500ms);
  X("xdotool mousemove --window " + box + " 20 20 key Return");
  EXPECT_EQ(first_.Wait(20000), 0) << ReadFile(base_ + "/first.log");
  client.Disconnect();
}

TEST_F(EditorEndToEnd, RootIsRefused) {
  ASSERT_TRUE(StartEditor(first_, base_ + "/root.log", false));
  EXPECT_EQ(first_.Wait(20000), 1);
  EXPECT_NE(ReadFile(base_ + "/root.log").find("root では起動できません"), std::string::npos);
  ASSERT_TRUE(StartEditor(second_, base_ + "/version.log", false, {"--version"}));
  EXPECT_EQ(second_.Wait(20000), 0) << "--version works without a display and as anyone";
  EXPECT_EQ(ReadFile(base_ + "/version.log").rfind("TolvanRuleEditor ", 0), 0u);
}

// The service's administrators are root and the members of "sudo" (its default), where the
// socket's own group counts: the editor runs as nobody with "sudo" as its group to be one.
constexpr gid_t kAdministrators = 27;

// The editor reaching the real service, a rule added from a shipped template through the
// picker with real clicks and keys, and "設定の保存" (Ctrl+S).
class EditorSaveEndToEnd : public EditorEndToEnd {
 protected:
  void OpenEditor(gid_t group) {
    ASSERT_EQ(client_.Connect(), 0);
    ASSERT_TRUE(service_.StartService(client_)) << service_.ServiceLog();
    data_dir_ = service_.data();
    runtime_dir_ = service_.runtime();
    ASSERT_TRUE(StartEditor(first_, base_ + "/first.log", true, {}, group));
    frame_ = WaitWindow("Tolvan - 設定");
    ASSERT_FALSE(frame_.empty()) << ReadFile(base_ + "/first.log");
    ASSERT_EQ(Windows("サービスへの接続"), 0) << "the editor reached the service";
  }
  // "設定の保存" on the tool bar.
  void Save() { Click(frame_, kSaveX, kSaveY); }
  std::string ServiceSetting() {
    std::string file = service_.scratch() + "got.xml";
    std::remove(file.c_str());
    service_.Ctl({"get-setting", file});
    return ReadFile(file);
  }
  void TearDown() override {
    EditorEndToEnd::TearDown();
    client_.Disconnect();
    service_.StopService();
  }

  tolvan::testing::ServiceFixture service_;
  CServiceManager client_{service_.runtime()};
};

TEST_F(EditorSaveEndToEnd, ARuleFromATemplateIsSavedThroughTheService) {
  OpenEditor(kAdministrators);
  std::string before = ServiceSetting();
  AddRuleFromTemplate();
  SaveWithKeys();
  std::string after;
  ASSERT_TRUE(WaitFor([&] {
    after = ServiceSetting();
    return after.find("ProtectRule_0000") != std::string::npos;
  })) << Shown() << before << "\n" << ReadFile(base_ + "/first.log");
  EXPECT_NE(after.find("<Key name=\"RuleType\">LeakGuard</Key>"), std::string::npos) << after;
  // The first template of the first category: the documents folders.
  EXPECT_NE(after.find("/home/*/Documents/*"), std::string::npos) << after;
}

TEST_F(EditorSaveEndToEnd, ARefusedSaveSaysSoAndKeepsTheChanges) {
  OpenEditor(kGroup);
  AddRuleFromTemplate();
  Save();
  std::string box = WaitWindow("設定の保存");
  ASSERT_FALSE(box.empty()) << ReadFile(base_ + "/first.log") << service_.ServiceLog();
  Key(box, "Return");
  ASSERT_TRUE(WaitFor([&] { return Windows("設定の保存") == 0; }));
  EXPECT_EQ(ServiceSetting().find("ProtectRule_0000"), std::string::npos);
  ASSERT_TRUE(first_.running());
  // The rule is still there unsaved: closing the window asks to save it first.
  ASSERT_TRUE(SendTo(base_ + "/xdg/{53F85973-6220-4c96-8264-79479DAE41A1}", "quit\n"));
  EXPECT_TRUE(WaitFor([&] { return Windows("Tolvan - 設定") == 2; })) << Shown();
  EXPECT_TRUE(first_.running());
}

// The whole system as its people meet it. The administrator (the desktop user, in the
// service's administrators' group) makes a rule from the shipped "ドキュメント フォルダー"
// template in the editor and saves it; the real service stores it and starts the real
// TolvanFilter, which from then on holds a read of a Documents file by a program the rule
// does not accept until the user has answered in the tray's popup. The test runs in a mount
// namespace of its own with a scratch tmpfs over /home, so the template's /home/*/Documents/*
// names this test's files and nothing else, and the filter marks that tmpfs only.
class EditorProtectionEndToEnd : public EditorEndToEnd {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
    // Mounts made from here on are this process's and its children's only.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mount("tolvan-editor-e2e", "/home", "tmpfs", 0, "size=64m,mode=0755"), 0) << std::strerror(errno);
    home_mounted_ = true;
    EditorEndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;

    home_ = "/home/alice";
    documents_ = home_ + "/Documents";
    std::filesystem::create_directories(documents_);
    std::ofstream(documents_ + "/plan.txt") << "quarterly numbers\n";
    std::ofstream(home_ + "/notes.txt") << "shopping\n";
    for (const std::string& path : {home_, documents_, documents_ + "/plan.txt", home_ + "/notes.txt"}) {
      ASSERT_EQ(chown(path.c_str(), kUser, kGroup), 0) << path;
    }

    // The service's folders where its folder rules accept them (root's, not under /tmp).
    service_base_ = platform::MakeProtectedTempFolder("tolvan-editor-protect-");
    ASSERT_FALSE(service_base_.empty());
    data_dir_ = service_base_ + "/data";
    runtime_dir_ = service_base_ + "/run";
    std::filesystem::create_directories(data_dir_);
    std::filesystem::create_directories(runtime_dir_);
    std::vector<std::string> env = {"TOLVAN_DATA_DIR=" + data_dir_, "TOLVAN_RUNTIME_DIR=" + runtime_dir_,
                                    "TOLVAN_FILTER_MOUNTS=/home", "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    for (const std::string& entry : testing::SanitizerEnvironment()) env.push_back(entry);
    ASSERT_TRUE(Start(service_, std::string(TOLVAN_PROGRAM_DIR) + "TolvanService", {}, ServiceLogPath(),
                      env, false));
    client_ = std::make_unique<CServiceManager>(runtime_dir_ + "/");
    ASSERT_EQ(client_->Connect(), 0);
    ASSERT_TRUE(WaitFor([&] { return client_->IsServiceReachable() != 0; })) << ServiceLog();
  }

  void TearDown() override {
    tray_.Kill();
    first_.Kill();
    if (client_) client_->Disconnect();
    service_.Kill();
    if (!runtime_dir_.empty()) testing::KillFilterOf(runtime_dir_ + "/");
    EditorEndToEnd::TearDown();
    if (home_mounted_) umount2("/home", MNT_DETACH);
    if (!service_base_.empty() && !getenv("TOLVAN_KEEP")) std::filesystem::remove_all(service_base_);
  }

  std::string ServiceLogPath() const { return service_base_ + "/service.log"; }
  std::string ServiceLog() const { return ReadFile(ServiceLogPath()); }
  std::string TrayLog() const { return ReadFile(base_ + "/tray.log"); }
  size_t Popups() const {
    std::string log = TrayLog();
    size_t count = 0;
    for (size_t at = log.find("popup "); at != std::string::npos; at = log.find("popup ", at + 1)) ++count;
    return count;
  }

  // The desktop user's program that opens `path` for reading (run in a child): 0 when it
  // opened, 10 for EPERM, 11 for any other failure.
  static int OpenAsUser(const std::string& path) {
    if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) return 12;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EPERM ? 10 : 11;
    close(fd);
    return 0;
  }
  static int ReadAsUser(const std::string& path) {
    return testing::RunInChild([path] { return OpenAsUser(path); }, 20000);
  }

  std::string service_base_, documents_;
  bool home_mounted_ = false;
  testing::DaemonProcess service_, tray_;
  std::unique_ptr<CServiceManager> client_;
};

TEST_F(EditorProtectionEndToEnd, ARuleMadeInTheEditorIsEnforcedByTheFilter) {
  // Nothing is protected before the rule: the service has no setting and runs no filter.
  EXPECT_EQ(ReadAsUser(documents_ + "/plan.txt"), 0);
  EXPECT_EQ(platform::FilterLockHolder(runtime_dir_ + "/"), 0);

  ASSERT_TRUE(StartEditor(first_, base_ + "/first.log", true, {}, kAdministrators));
  frame_ = WaitWindow("Tolvan - 設定");
  ASSERT_FALSE(frame_.empty()) << ReadFile(base_ + "/first.log");
  ASSERT_EQ(Windows("サービスへの接続"), 0) << "the editor reached the service";
  AddRuleFromTemplate();
  SaveWithKeys();

  // The service stores the rule and starts the filter with it.
  const std::string setting = data_dir_ + "/Orvantis/Tolvan/Setting.xml";
  ASSERT_TRUE(WaitFor([&] { return ReadFile(setting).find("/home/*/Documents/*") != std::string::npos; }))
      << Shown() << ReadFile(base_ + "/first.log") << ServiceLog();
  ASSERT_TRUE(WaitFor([&] { return platform::FilterLockHolder(runtime_dir_ + "/") > 0; })) << ServiceLog();

  // The user's tray, connected and showing that the machine is protected.
  std::vector<std::string> env = Environment();
  ASSERT_TRUE(Start(tray_, std::string(TOLVAN_PROGRAM_DIR) + "TolvanTray", {"/debug"}, base_ + "/tray.log",
                    env, true));
  ASSERT_TRUE(WaitFor([&] { return TrayLog().find("icon 129") != std::string::npos; }))
      << TrayLog() << ServiceLog();

  // A file outside the rule's folders opens without a question.
  EXPECT_EQ(ReadAsUser(home_ + "/notes.txt"), 0);
  EXPECT_EQ(Popups(), 0u) << TrayLog();

  // A read of the protected file waits for the user, and "アクセスを拒否する" refuses it.
  testing::DaemonProcess reader;
  std::string plan = documents_ + "/plan.txt";
  ASSERT_TRUE(reader.Fork([plan] { return OpenAsUser(plan); }));
  ASSERT_TRUE(WaitFor([&] { return Popups() > 0; })) << TrayLog() << ServiceLog();
  ASSERT_TRUE(testing::ClickPopupAnswer(display_, 2)) << TrayLog();
  EXPECT_EQ(reader.Wait(20000), 10) << TrayLog() << ServiceLog();
  EXPECT_EQ(ReadFile(plan), "quarterly numbers\n");
}

}  // namespace
}  // namespace tolvan::shell
