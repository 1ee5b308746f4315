// The tray's window on the offscreen platform: the per-user sockets of single instance and
// the quit request, the editor's start, the state lines.
#include "tray/app/tray_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tray/app/session_sockets.h"
#include "tray/popup/fake_popup_facts.h"
#include "tray/client/service_manager.h"
#include "tray/testing/broadcast_channel.h"
#include "tray/testing/fake_logind.h"
#include "tray/testing/fake_service_control.h"
#include "tray/testing/offscreen_app.h"
#include "tray/testing/private_bus.h"

namespace tolvan::tray {
namespace {

// Each test gets a private runtime folder and fresh fakes; environment_ is declared first, so
// XDG_RUNTIME_DIR is set before any window is built and the folder is removed only after every
// other member is gone.
class TrayWindowTest : public ::testing::Test {
 protected:
  struct Environment {
    // The folder gets mode 0700 because the socket folder is refused when others may enter it (see
    // the first test below).
    Environment() {
      testing::OffscreenApp();
      char pattern[] = "/tmp/tolvan-xdg-XXXXXX";
      // mkdtemp replaces the trailing XXXXXX in place, hence the writable char array.
      folder = mkdtemp(pattern);
      chmod(folder.c_str(), 0700);
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    // Also removes any socket files the test left behind.
    ~Environment() { std::filesystem::remove_all(folder); }
    std::string folder;
  } environment_;

  // Records the state lines `window` writes from now on.
  void Follow(CTolvanTrayDlg& window) {
    // Lines from before this call are dropped, so Said counts only what follows.
    lines_.clear();
    // The window is the context object, so the connection ends when the window is destroyed.
    QObject::connect(&window, &CTolvanTrayDlg::StateLine, &window,
                     [this](const QString& line) { lines_.push_back(line.toStdString()); });
  }

  // Counts exact matches, so a test can demand a line exactly once rather than at least once.
  size_t Said(const std::string& line) const { return std::count(lines_.begin(), lines_.end(), line); }
  // Counts the calls the fake service recorded by name, such as "Connect" or "Disconnect".
  size_t Called(const std::string& call) const {
    return std::count(service.calls.begin(), service.calls.end(), call);
  }

  testing::FakeServiceControl service;
  popup::FakePopupFacts facts;
  std::vector<std::string> lines_;
};

// The tray's own connection to a private bus, closed with the test.
struct BusConnection {
  // bus is built from this->name, which is ready because name is declared before bus; the
  // destructor disconnects by that same name.
  explicit BusConnection(const std::string& address, const char* name)
      : name(QString::fromLatin1(name)),
        bus(QDBusConnection::connectToBus(QString::fromStdString(address), this->name)) {}
  ~BusConnection() { QDBusConnection::disconnectFromBus(name); }
  QString name;
  QDBusConnection bus;
};

TEST_F(TrayWindowTest, SocketsLiveInTheUsersRuntimeFolder) {
  EXPECT_EQ(SessionSocketFolder().toStdString(), environment_.folder + "/");
  EXPECT_EQ(InstanceSocketPath().toStdString(),
            environment_.folder + "/Orvantis TolvanTray Hide Window {EB888333-F69D-4018-86AC-36BACC3C6396}");
  EXPECT_EQ(EditorQuitSocketPath().toStdString(),
            environment_.folder + "/{53F85973-6220-4c96-8264-79479DAE41A1}");
  // A folder others may enter is not used.
  chmod(environment_.folder.c_str(), 0755);
  // With mode 0755 the folder is not used, so another path comes back; the mode is restored
  // afterwards so removal and later checks see the usual folder.
  EXPECT_NE(SessionSocketFolder().toStdString(), environment_.folder + "/");
  chmod(environment_.folder.c_str(), 0700);
}

TEST_F(TrayWindowTest, OneInstancePerSession) {
  EXPECT_FALSE(AnotherInstanceRuns());
  QLocalServer instance;
  ASSERT_TRUE(ListenOn(instance, InstanceSocketPath()));
  EXPECT_TRUE(AnotherInstanceRuns());
  // A second listener never takes a live program's socket over.
  QLocalServer second;
  // A second listen fails while the first still accepts, so two starts cannot both hold the
  // instance socket.
  EXPECT_FALSE(ListenOn(second, InstanceSocketPath()));
  EXPECT_TRUE(AnotherInstanceRuns());
  instance.close();
  // Once the listener is closed, nothing answers on the path and the check turns false again.
  EXPECT_FALSE(AnotherInstanceRuns());
}

TEST_F(TrayWindowTest, ASocketLeftByAnEndedProgramIsReplaced) {
  // A socket file nobody listens on any more (its program was killed).
  std::string path = InstanceSocketPath().toStdString();
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  // No terminator is copied; the zero-initialized address and the size check leave at least one
  // zero byte after the path.
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Bound but never listened on and then closed, the file stays on disk with nothing accepting on
  // it.
  close(fd);
  // A file without a listener does not count as a running instance.
  EXPECT_FALSE(AnotherInstanceRuns());
  QLocalServer instance;
  // ListenOn must take over the stale path instead of failing on the existing file.
  EXPECT_TRUE(ListenOn(instance, InstanceSocketPath()));
  EXPECT_TRUE(AnotherInstanceRuns());
}

TEST_F(TrayWindowTest, OnlyTheQuitLineOnTheInstanceSocketIsAQuitRequest) {
  service.status = kStatusNotProtecting;
  CTolvanTrayDlg window(service, facts, false);
  Follow(window);
  // Empty, a near word, upper case, quit without its newline and 5000 bytes: none of them may
  // count as the quit request.
  const QByteArray others[] = {"", "quiet\n", "QUIT\n", "quit", QByteArray(5000, 'q')};
  // Each text goes over its own connection, so one text cannot run into the next.
  for (const QByteArray& text : others) {
    QLocalSocket peer;
    peer.connectToServer(InstanceSocketPath());
    ASSERT_TRUE(peer.waitForConnected(1000));
    peer.write(text);
    peer.waitForBytesWritten(1000);
    testing::ProcessEventsFor(100);
    EXPECT_EQ(Said("quit request"), 0u) << text.left(20).toStdString();
  }
  // A peer that says nothing is hung up on after a second.
  QLocalSocket silent;
  silent.connectToServer(InstanceSocketPath());
  ASSERT_TRUE(silent.waitForConnected(1000));
  // 1300 ms is past the one-second limit, with room left for the event loop to hang up.
  testing::ProcessEventsFor(1300);
  EXPECT_EQ(silent.state(), QLocalSocket::UnconnectedState);
  // After all the rejected texts, the real request still works, and exactly once.
  ASSERT_TRUE(SendQuitRequest());
  testing::ProcessEventsFor(200);
  EXPECT_EQ(Said("quit request"), 1u);
}

// The policy editor's window as it listens: on the socket named after its registered quit
// message; what it read.
struct FakeEditor {
  FakeEditor() {
    server.setSocketOptions(QLocalServer::UserAccessOption);
    listening = server.listen(EditorQuitSocketPath());
    QObject::connect(&server, &QLocalServer::newConnection, [this] {
      // One newConnection signal can stand for several pending peers, so all of them are taken.
      while (QLocalSocket* peer = server.nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::readyRead, [this, peer] { read += peer->readAll(); });
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      }
    });
  }
  QLocalServer server;
  bool listening = false;
  QByteArray read;
};

TEST_F(TrayWindowTest, TheEditorsWindowIsAskedToClose) {
  // Nothing listens on the editor's socket yet, so there is no one to ask.
  EXPECT_FALSE(CloseEditorWindow()) << "no editor runs";
  FakeEditor editor;
  ASSERT_TRUE(editor.listening);
  {
    // A tray beside the editor keeps to its own socket: its quit request is not the editor's.
    service.status = kStatusProtecting;
    // While protecting, the window stays; the quit request it receives must not reach the editor's
    // socket.
    CTolvanTrayDlg window(service, facts, false);
    ASSERT_TRUE(SendQuitRequest());
    testing::ProcessEventsFor(200);
    EXPECT_TRUE(editor.read.isEmpty());
  }
  // Only this call writes to the editor, so read holds a single line; the window destroyed above
  // wrote nothing there.
  ASSERT_TRUE(CloseEditorWindow());
  testing::ProcessEventsFor(200);
  EXPECT_EQ(editor.read, QByteArray("quit\n"));
}

// Runs the real TolvanTray program as a child process beside the fake editor; ending it with the
// quit request must send the editor exactly "quit\n".
TEST_F(TrayWindowTest, TolvanTrayClosesTheEditorsWindowWhenItEnds) {
  FakeEditor editor;
  ASSERT_TRUE(editor.listening);
  // A path inside the test folder that does not exist, so the child finds no service.
  std::string runtime = environment_.folder + "/no-service";  // the service is unreachable
  pid_t tray = fork();
  ASSERT_GE(tray, 0);
  if (tray == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TOLVAN_RUNTIME_DIR", runtime.c_str(), 1);
    // Kept off the machine's own buses.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tolvan-test", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvan-test", 1);
    int devnull = open("/dev/null", O_WRONLY);
    // The child's state lines go to /dev/null instead of the test output.
    if (devnull >= 0) dup2(devnull, 2);
    std::string program = std::string(TOLVAN_PROGRAM_DIR) + "TolvanTray";
    execl(program.c_str(), "TolvanTray", static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the copied parent's exit handlers and test
    // teardown.
    _exit(127);
  }
  bool running = false;
  // Waits up to 200 × 50 ms = 10 s for the child's instance socket to answer.
  for (int i = 0; i < 200 && !running; ++i) {
    testing::ProcessEventsFor(50);
    running = AnotherInstanceRuns();
  }
  EXPECT_TRUE(running);
  EXPECT_TRUE(editor.read.isEmpty());
  EXPECT_TRUE(SendQuitRequest());  // honoured: not protecting
  int status = -1;
  // Waits up to another 10 s; status stays -1 while the child has not ended.
  for (int i = 0; i < 200 && waitpid(tray, &status, WNOHANG) == 0; ++i) testing::ProcessEventsFor(50);
  // A child that has not exited normally, whether still running or ended by a signal, is killed
  // and reaped so it cannot outlive the test.
  if (!WIFEXITED(status)) {
    kill(tray, SIGKILL);
    waitpid(tray, &status, 0);
    FAIL() << "TolvanTray did not end";
  }
  // Gives the fake editor's event loop time to read what the ending child sent.
  testing::ProcessEventsFor(200);
  EXPECT_EQ(editor.read, QByteArray("quit\n"));
}

TEST_F(TrayWindowTest, TheQuitRequestIsHonouredUnlessProtecting) {
  // While protecting, the request is logged as "quit request" but no "quit" line follows.
  service.status = kStatusProtecting;
  {
    CTolvanTrayDlg window(service, facts, false);
    Follow(window);
    ASSERT_TRUE(SendQuitRequest());
    testing::ProcessEventsFor(200);
    EXPECT_NE(std::find(lines_.begin(), lines_.end(), "quit request"), lines_.end());
    EXPECT_EQ(std::find(lines_.begin(), lines_.end(), "quit"), lines_.end()) << "protecting";
  }
  // The first window is gone at the closing brace, which frees the instance socket for the second.
  service.status = kStatusNotProtecting;
  CTolvanTrayDlg window(service, facts, false);
  Follow(window);
  ASSERT_TRUE(SendQuitRequest());
  testing::ProcessEventsFor(200);
  EXPECT_NE(std::find(lines_.begin(), lines_.end(), "quit"), lines_.end());
}

TEST_F(TrayWindowTest, AMissingEditorGivesAClearMessage) {
  // The test setup installs no editor program, so StartEditor returns an error text that must name
  // the program.
  CTolvanTrayDlg window(service, facts, false);
  std::string text = window.StartEditor();
  EXPECT_NE(text.find("設定プログラムが見つからないため、起動できません。"), std::string::npos) << text;
  EXPECT_NE(text.find("TolvanRuleEditor"), std::string::npos) << text;
}

TEST_F(TrayWindowTest, TheShownStateIsWrittenAsLines) {
  // Starting unreachable makes the later switch to protecting a real change of shown state.
  service.status = kStatusUnreachable;
  CTolvanTrayDlg window(service, facts, false);
  Follow(window);
  service.status = kStatusProtecting;
  window.monitor().OnServiceConnected();  // posted: handled by the event loop
  testing::ProcessEventsFor(50);
  EXPECT_NE(std::find(lines_.begin(), lines_.end(), "icon 129"), lines_.end());
  EXPECT_NE(std::find(lines_.begin(), lines_.end(), "tooltip Tolvan - 保護中"), lines_.end());
}

TEST_F(TrayWindowTest, AFloodOfAlertsOverTheChannelNeverQueuesPopups) {
  testing::BroadcastChannel channel;
  // A real service manager connected to the test's channel, not the fake service.
  CServiceManager manager(channel.folder());
  ASSERT_EQ(manager.Connect(), 0);
  ASSERT_TRUE(channel.Accept());
  CTolvanTrayDlg window(manager, facts, false);
  int shown = 0;
  QObject::connect(&window.popup_window(), &popup::PopupWindow::Shown, [&] { ++shown; });
  // Hundreds of alerts, odd ones among them: empty and very long paths, bytes that are
  // not UTF-8, a registry target.
  std::string long_path = "/" + std::string(20000, 'x');
  const std::string odd[] = {"", long_path, "/tmp/\xff\xfe\x80", "HKU\\1000\\Software\\X"};
  // 400 alerts cycle through the four odd strings as both fields; alert 20000 is sent last.
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(channel.SendAlert(10000 + i, odd[i % 4], odd[(i + 1) % 4]), 0);
  }
  ASSERT_EQ(channel.SendAlert(20000), 0);
  // 1.5 s for the tray to drain everything the channel delivered.
  testing::ProcessEventsFor(1500);
  EXPECT_EQ(window.monitor().current_alert_id(), 20000);
  EXPECT_EQ(window.monitor().popup().HeldAlertId(), 20000) << "the newest alert wins";
  // Most alerts find a newer one waiting and open no popup; fewer than 50 shown is accepted, not
  // zero.
  EXPECT_LT(shown, 50) << "alerts with newer ones behind them open no popup";
  ASSERT_NE(window.popup_window().dialog(), nullptr);
  // The popup is closed and allowed to go idle before the channel is dropped.
  window.monitor().popup().CloseAndWaitIdle();
  manager.Disconnect();
}

TEST_F(TrayWindowTest, LogindsSessionSignalsLetGoOfTheServiceAndComeBack) {
  testing::PrivateBus bus;
  // A private bus needs dbus-daemon; without it the test is skipped, not failed.
  if (bus.address().empty()) GTEST_SKIP() << "needs dbus-daemon (scripts/setup installs it)";
  testing::FakeLogind logind(QString::fromStdString(bus.address()));
  ASSERT_TRUE(logind.registered());
  BusConnection tray(bus.address(), "tolvan-tray-window-session");
  CTolvanTrayDlg window(service, facts, false);
  Follow(window);
  window.WatchSession(tray.bus);
  // Waits up to 100 × 20 ms for the window to find its session on the fake logind.
  for (int i = 0; i < 100 && Said("session /org/freedesktop/login1/session/_32") == 0; ++i) {
    testing::ProcessEventsFor(20);
  }
  ASSERT_EQ(Said("session /org/freedesktop/login1/session/_32"), 1u);

  // Cleared so the call counts start after the session was found.
  service.calls.clear();
  logind.EmitSession(QStringLiteral("Lock"));
  testing::ProcessEventsFor(200);
  EXPECT_EQ(Said("session event 7"), 1u);
  EXPECT_EQ(Called("Disconnect"), 1u) << "a locked session lets go of the service";
  logind.EmitSession(QStringLiteral("Unlock"));
  testing::ProcessEventsFor(200);
  EXPECT_EQ(Said("session event 8"), 1u);
  EXPECT_EQ(Called("Connect"), 0u) << "reconnected only after 5 s";
  // 5300 ms takes the run past the 5 s reconnect delay.
  testing::ProcessEventsFor(5300);
  EXPECT_EQ(Called("Connect"), 1u);

  // The removal of this session from the fake logind counts as a logoff and lets go of the service
  // again.
  logind.EmitRemoved(QStringLiteral("2"), testing::FakeLogind::kSessionPath);
  testing::ProcessEventsFor(200);
  EXPECT_EQ(Said("session event 6"), 1u);
  EXPECT_EQ(Called("Disconnect"), 2u) << "logoff";
}

TEST_F(TrayWindowTest, TheShellsNotifierWatcherComingBackAddsTheIconAgain) {
  testing::PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "needs dbus-daemon (scripts/setup installs it)";
  BusConnection tray(bus.address(), "tolvan-tray-window-shell");
  BusConnection shell(bus.address(), "tolvan-fake-shell");
  CTolvanTrayDlg window(service, facts, false);
  Follow(window);
  window.WatchShell(tray.bus);
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  struct Step {
    const char* what;
    std::function<void()> act;
    // Running total, since each step is checked against all lines so far.
    size_t added;  // "icon added again" lines so far
  } steps[] = {
      {"the shell starts", [&] { ASSERT_TRUE(shell.bus.registerService(watcher)); }, 1},
      {"another name", [&] { ASSERT_TRUE(shell.bus.registerService(QStringLiteral("org.kde.Other"))); }, 1},
      {"the shell ends", [&] { ASSERT_TRUE(shell.bus.unregisterService(watcher)); }, 1},
      {"the shell comes back", [&] { ASSERT_TRUE(shell.bus.registerService(watcher)); }, 2},
  };
  // Only the watcher name appearing adds the icon; an unrelated name, or the watcher leaving, adds
  // nothing.
  for (const Step& step : steps) {
    step.act();
    testing::ProcessEventsFor(200);
    EXPECT_EQ(Said("icon added again"), step.added) << step.what;
  }
}

}  // namespace
}  // namespace tolvan::tray
