// TolvanTray as a person uses it: the real TolvanService with the real TolvanFilter on a
// scratch tmpfs, the tray on its own Xvfb screen, and xdotool's real mouse clicks and keys.
// A program (a child of this test) opens a protected file for writing and the tray asks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
#include "platform/filter_launcher.h"
#include "platform/protected_folder.h"
#include "tray/testing/popup_answer_click.h"

namespace tolvan {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// Every write into `folder` is put to the user; blocked when nobody can answer.
std::string AskSetting(const std::string& folder) {
  return "<?xml version=\"1.0\"?>\n<CWorkspaceClass type=\"CWorkspace\">\n"
         "<Subnode name=\"CWorkspace\"><Subnode name=\"Setting\"><Subnode name=\"ProtectRule\">"
         "<Subnode name=\"ProtectRule_0000\"><Key name=\"Name\">Docs</Key>"
         "<Subnode name=\"EditInfo\"><Key name=\"RuleType\">LeakGuard</Key><Subnode name=\"Description\">"
         "<Key name=\"Title\">社内文書</Key><Key name=\"Info\">社内文書フォルダを保護します。</Key>"
         "</Subnode></Subnode>"
         "<Subnode name=\"ProtectInfo\"><Key name=\"EventType\">FileAccess</Key>"
         "<Subnode name=\"ProtectPathList\"><Key name=\"ProtectPathList_0000\">" + folder + "/*</Key></Subnode>"
         "<Subnode name=\"AccessType\"><Key name=\"ReadAccess\">0</Key><Key name=\"WriteAccess\">1</Key></Subnode>"
         "<Subnode name=\"ProtectOption\"><Key name=\"BootTimeProtect\">1</Key></Subnode>"
         "<Subnode name=\"ProgramOption\"><Key name=\"AcceptService\">0</Key>"
         "<Key name=\"AcceptIfNoUI\">0</Key></Subnode>"
         "</Subnode></Subnode></Subnode></Subnode></Subnode>\n</CWorkspaceClass>\n";
}

class TrayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: mounts a scratch tmpfs and runs TolvanFilter";
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0) {
      GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup installs them)";
    }
    // Made where the programs' folder rules accept it (not under /tmp).
    base_ = platform::MakeProtectedTempFolder("tolvan-tray-e2e-");
    ASSERT_FALSE(base_.empty());
    point_ = base_ + "/mnt";
    std::filesystem::create_directories(point_);
    ASSERT_EQ(mount("tolvan-tray", point_.c_str(), "tmpfs", 0, "size=1m"), 0);
    mounted_ = true;
    secret_ = point_ + "/secret";
    std::filesystem::create_directories(secret_);
    std::ofstream(secret_ + "/plan.txt") << "numbers\n";
    std::filesystem::create_directories(base_ + "/data/Orvantis/Tolvan");
    std::ofstream(base_ + "/data/Orvantis/Tolvan/Setting.xml") << AskSetting(secret_);
    std::filesystem::create_directories(base_ + "/xdg");
    chmod((base_ + "/xdg").c_str(), 0700);
    env_ = {"TOLVAN_DATA_DIR=" + base_ + "/data", "TOLVAN_RUNTIME_DIR=" + base_ + "/run",
            "TOLVAN_FILTER_MOUNTS=" + point_, "XDG_RUNTIME_DIR=" + base_ + "/xdg",
            "PATH=/usr/bin:/bin", "HOME=" + base_, "LANG=C.UTF-8"};
    StartXvfb();
    StartService();
    StartTray();
  }

  void TearDown() override {
    tray_.Kill();
    service_.Kill();
    if (!base_.empty()) testing::KillFilterOf(base_ + "/run/");
    xvfb_.Kill();
    if (mounted_) umount2(point_.c_str(), MNT_DETACH);
    if (!base_.empty() && !getenv("TOLVAN_KEEP")) std::filesystem::remove_all(base_);
  }

  // Runs `program` with the test's environment (and `extra`), output to `log`.
  bool Start(testing::DaemonProcess& process, const std::string& program,
             const std::vector<std::string>& args, const std::string& log,
             const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = env_;
    env.insert(env.end(), extra.begin(), extra.end());
    for (const std::string& entry : testing::SanitizerEnvironment()) env.push_back(entry);
    return process.Fork([=] {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      int in = open("/dev/null", O_RDONLY);
      if (in >= 0) dup2(in, 0);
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

  // Runs a command of this X display to its end; its standard output.
  std::string X(const std::string& command) { return testing::RunOnDisplay(display_, command); }

  void StartXvfb() {
    display_ = testing::StartVirtualDisplay(xvfb_);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
  }

  void StartService() {
    ASSERT_TRUE(Start(service_, std::string(TOLVAN_PROGRAM_DIR) + "TolvanService", {},
                      base_ + "/service.log"));
    ASSERT_TRUE(WaitFor([&] { return platform::FilterLockHolder(base_ + "/run/") > 0; }, 20000ms))
        << ReadFile(base_ + "/service.log");
  }

  void StartTray() {
    // libxkbcommon-x11 hands strndup a keyboard name that ends at the length it passes, not
    // at a NUL inside its buffer; AddressSanitizer's strict string checks (scripts/test
    // turns them on) take that library's read for an overflow, so the tray runs without them.
    std::string asan = "ASAN_OPTIONS=";
    if (const char* now = getenv("ASAN_OPTIONS")) asan += std::string(now) + ":";
    asan += "strict_string_checks=0";
    ASSERT_TRUE(Start(tray_, std::string(TOLVAN_PROGRAM_DIR) + "TolvanTray", {"/debug"},
                      base_ + "/tray.log", {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", asan}));
    ASSERT_TRUE(TraySaid("icon 129", 20000ms)) << TrayLog() << ReadFile(base_ + "/service.log");
  }

  std::string TrayLog() { return ReadFile(base_ + "/tray.log"); }
  bool TraySaid(const std::string& line, std::chrono::milliseconds limit = 10000ms) {
    return WaitFor([&] { return TrayLog().find(line) != std::string::npos; }, limit);
  }
  size_t Count(const std::string& line) {
    std::string log = TrayLog();
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }

  // A child that opens the protected file for writing: 0 when it opened, 10 for EPERM,
  // 11 for any other failure.
  bool Writer(testing::DaemonProcess& writer) {
    std::string path = secret_ + "/plan.txt";
    return writer.Fork([path] {
      int fd = open(path.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0) return errno == EPERM ? 10 : 11;
      close(fd);
      return 0;
    });
  }

  // Clicks answer `item` of the open popup with the pointer.
  void ClickAnswer(int item) { ASSERT_TRUE(testing::ClickPopupAnswer(display_, item)) << TrayLog(); }

  int AnswerWith(int item, int expected);

  std::string base_, point_, secret_, display_;
  bool mounted_ = false;
  std::vector<std::string> env_;
  testing::DaemonProcess xvfb_, service_, tray_;
};

// A writer asks, and answer `item` is clicked in its popup: the writer's exit status.
// A scratch mount made by another test meanwhile restarts the scanner, which gives the
// question up (the popup closes, the open is refused): then the writer tries again.
int TrayEndToEnd::AnswerWith(int item, int expected) {
  int status = -1;
  for (int attempt = 0; attempt < 3 && status != expected; ++attempt) {
    size_t popups = Count("popup ");
    testing::DaemonProcess writer;
    if (!Writer(writer)) return -1;
    if (!WaitFor([&] { return Count("popup ") > popups; })) return -1;
    ClickAnswer(item);
    status = writer.Wait(10000);
  }
  return status;
}

TEST_F(TrayEndToEnd, AllowOnceWithAMouseClickLetsTheOpenThrough) {
  EXPECT_EQ(AnswerWith(0, 0), 0) << TrayLog();  // 今回だけアクセスを許可する
}

TEST_F(TrayEndToEnd, DenyWithAMouseClickFailsTheOpenWithEperm) {
  EXPECT_EQ(AnswerWith(2, 10), 10) << TrayLog();  // アクセスを拒否する
}

TEST_F(TrayEndToEnd, GuardTestsPopupRefusesTheAccessWhateverTheAnswer) {
  // GuardTest from the program folder asks like any program; the answer that would allow
  // it once brings the test notice instead, and the open is refused.
  const std::string output = base_ + "/guard.log";
  int status = -1;
  bool notice = false;
  for (int attempt = 0; attempt < 3 && !(notice && status == 0); ++attempt) {
    size_t popups = Count("popup ");
    testing::DaemonProcess guard;
    ASSERT_TRUE(Start(guard, std::string(TOLVAN_PROGRAM_DIR) + "GuardTest", {secret_ + "/plan.txt"},
                      output));
    ASSERT_TRUE(WaitFor([&] { return Count("popup ") > popups; })) << TrayLog();
    ClickAnswer(0);  // 今回だけアクセスを許可する
    notice = WaitFor([&] { return !X("xdotool search --onlyvisible --name '保護のテスト'").empty(); });
    if (notice) {
      std::this_thread::sleep_for(300ms);
      X("xdotool key Return");
    }
    status = guard.Wait(10000);
  }
  EXPECT_TRUE(notice) << "保護テストのため、アクセス許可を変更しません was not shown\n" << TrayLog();
  EXPECT_EQ(status, 0) << ReadFile(output) << TrayLog();
  EXPECT_NE(ReadFile(output).find("保護されています: " + secret_ + "/plan.txt"), std::string::npos)
      << ReadFile(output);
  EXPECT_EQ(ReadFile(secret_ + "/plan.txt"), "numbers\n");
}

TEST_F(TrayEndToEnd, LearningModeAnswersWithoutAPopup) {
  // The debug window's menu button opens the context menu; the keyboard picks 学習モード
  // (the third item) and confirms the question with Enter.
  std::string window = X("xdotool search --sync --onlyvisible --name 'Orvantis TolvanTray Hide Window' | head -1");
  ASSERT_FALSE(window.empty());
  window.erase(window.find_last_not_of("\n") + 1);
  std::string geometry = X("xdotool getwindowgeometry --shell " + window);
  size_t at = geometry.find("HEIGHT=");
  int height = std::atoi(geometry.c_str() + at + 7);
  at = geometry.find("Y=");
  int y = std::atoi(geometry.c_str() + at + 2);
  at = geometry.find("X=");
  int x = std::atoi(geometry.c_str() + at + 2);
  // メニュー is the last of five buttons.
  X("xdotool mousemove " + std::to_string(x + 40) + " " + std::to_string(y + height - 20) + " click 1");
  std::this_thread::sleep_for(500ms);
  X("xdotool key Down Down Down Return");
  ASSERT_TRUE(WaitFor([&] {
    return !X("xdotool search --onlyvisible --name 'Tolvan - 学習モードの開始'").empty();
  })) << TrayLog();
  std::this_thread::sleep_for(300ms);
  X("xdotool key Return");
  ASSERT_TRUE(TraySaid("icon 140")) << TrayLog();

  // (Tried again when another test's scratch mount restarted the scanner meanwhile.)
  int status = -1;
  for (int attempt = 0; attempt < 3 && status != 0; ++attempt) {
    testing::DaemonProcess writer;
    ASSERT_TRUE(Writer(writer));
    status = writer.Wait(15000);
  }
  EXPECT_EQ(status, 0) << TrayLog();
  EXPECT_EQ(Count("popup "), 0u) << TrayLog();
  EXPECT_TRUE(TraySaid("balloon Tolvan - 学習モード | 以下のアクセスを許可しました。")) << TrayLog();
}

TEST_F(TrayEndToEnd, KillingTheServiceShowsTheUnreachableIcon) {
  service_.Kill();
  EXPECT_TRUE(TraySaid("icon 130")) << TrayLog();
  EXPECT_TRUE(TraySaid("tooltip Tolvan - システムサービス停止中")) << TrayLog();
  EXPECT_TRUE(TraySaid("balloon Tolvan - サービス停止 | Tolvan システムサービスが停止しています。"))
      << TrayLog();
}

}  // namespace
}  // namespace tolvan
