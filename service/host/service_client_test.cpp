// CServiceManager against the real channels of CUIManager, in one process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/command_packet.h"
#include "common/pipe_protocol.h"
#include "common/workspace.h"
#include "platform/local_socket.h"
#include "service/ui/ui_manager.h"
#include "tray/client/service_manager.h"

namespace tolvan {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms until `condition` holds or `limit` passes, then checks it once more, so a
// condition that turns true right at the deadline still counts; the default 3000 ms allows about
// 300 polls.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Records each handler callback as a string. Connection changes get a leading '+', so they can
// never be mistaken for a command name arriving in a packet.
class Recorder : public CServiceMessageHandler {
 public:
  void OnServiceMessage(const CCommandPacket& packet) override { Add(packet.GetCommand()); }
  void OnServiceConnected() override { Add("+connected"); }
  void OnServiceDisconnected() override { Add("+disconnected"); }
  // Returns a copy taken under the lock, because callbacks keep arriving on the client's own
  // thread while the test reads.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Always reports a running scanner. Setting `restart_result` to -1 makes RestartScanner fail,
// which lets a test reach the service's refused-restart answer.
class RunningScanner : public ScannerControl {
 public:
  int RestartScanner() override { return restart_result; }
  void StopScanner() override {}
  bool IsScannerRunning() override { return true; }
  int restart_result = 0;
};

// Keeps the "Setting" node in an in-memory workspace: a read copies it into `target`, and a write
// copies `source` over it. Every call returns 0.
class MemorySettings : public CRuleReaderWriter {
 public:
  int ReadSetting(const CWorkspaceAccess& target) override {
    target.CopyFrom(document.GetAccess("Setting"));
    return 0;
  }
  int WriteSetting(const CWorkspaceAccess& source) override {
    document.GetAccess("Setting").CopyFrom(source);
    return 0;
  }
  int Reload() override { return 0; }
  CWorkspace document{""};
};

class ServiceClient : public ::testing::Test {
 protected:
  // mkdtemp creates the folder with mode 0700, and chmod widens it to 0755. The trailing '/' is
  // added because the folder is passed on as a prefix for the channel names.
  void SetUp() override {
    char pattern[] = "/tmp/tolvan-client-XXXXXX";
    folder_ = std::string(mkdtemp(pattern)) + "/";
    chmod(folder_.c_str(), 0755);
  }
  void TearDown() override {
    // The UI manager is stopped before the folder is removed, so its channels are closed before
    // their files go.
    ui_.Stop();
    std::filesystem::remove_all(folder_);
  }
  int StartService() { return ui_.Start(folder_, &settings_, &scanner_, &alerts_, {}); }

  std::string folder_;
  MemorySettings settings_;
  RunningScanner scanner_;
  NoAlertResponder alerts_;
  CUIManager ui_;
};

// GetStatus reports unreachable instead of throwing, while Stop and Restart throw texts that say
// what is missing. A second Connect also returns 0.
TEST_F(ServiceClient, CommandsNeedConnectAndAServiceAndGetStatusNeverThrows) {
  CServiceManager client(folder_);
  EXPECT_EQ(client.GetStatus(), kStatusUnreachable);
  try {
    client.Stop();
    FAIL() << "Stop without Connect";
  } catch (const CServiceControlException& e) {
    EXPECT_EQ(e.GetText(), "サービスへ接続していません");
  }
  ASSERT_EQ(client.Connect(), 0);
  EXPECT_EQ(client.Connect(), 0);
  EXPECT_EQ(client.IsServiceReachable(), 0);
  try {
    client.Restart();
    FAIL() << "Restart without a service";
  } catch (const CServiceControlException& e) {
    EXPECT_EQ(e.GetText(), "サービスが停止中です");
  }
  ASSERT_EQ(StartService(), 0);
  // Reachability changes on the client's side after the service starts, so it is polled rather
  // than checked once.
  EXPECT_TRUE(WaitFor([&] { return client.IsServiceReachable() == 1; }));
  EXPECT_EQ(client.GetStatus(), kStatusProtecting);
  scanner_.restart_result = -1;
  // Only "Setting/Marker" is set, and the "::" access hands the whole workspace to SetSetting.
  CWorkspace document("");
  document.GetAccess("Setting").SetString("Marker", "x");
  CWorkspaceAccess root = document.GetAccess("::");
  try {
    client.SetSetting(root, 1);  // the setting is taken, the restart refused
    FAIL() << "refused Restart";
  } catch (const CServiceControlException& e) {
    EXPECT_EQ(e.GetText(), "サービスはアクセスを拒否しました");
  }
  // The setting was stored even though the restart that followed was refused.
  EXPECT_EQ(settings_.document.GetAccess("Setting").GetString("Marker"), "x");
  CWorkspace copy("");
  CWorkspaceAccess target = copy.GetAccess("::");
  client.GetSetting(target);
  EXPECT_EQ(copy.GetAccess("Setting").GetString("Marker"), "x");
}

// Counts each erase and fails with the text in `failure` when that text is not empty. `*error` is
// always overwritten, so it is empty on success.
class ScriptedLog : public LogEraser {
 public:
  int EraseLog(const PipePeer&, std::string* error) override {
    ++erases;
    *error = failure;
    return failure.empty() ? 0 : -1;
  }
  int erases = 0;
  std::string failure;
};

// DeleteLog: done, or the service's reason with its code; without a service the client's
// texts, as for every command.
TEST_F(ServiceClient, DeleteLogReportsTheServicesReasonWithItsCode) {
  ScriptedLog log;
  // The eraser is installed before the service starts, so the first DeleteLog the service serves
  // already reaches it.
  ui_.SetLogEraser(&log);
  CServiceManager client(folder_);
  ASSERT_EQ(client.Connect(), 0);
  try {
    client.DeleteLog();
    FAIL() << "DeleteLog without a service";
  } catch (const CServiceControlException& e) {
    EXPECT_EQ(e.GetText(), "サービスが停止中です");
    // Without a service the client raises its own text with code 0. With a service, the eraser's
    // text comes back with kErrorCannotDeleteLog.
    EXPECT_EQ(e.GetCode(), 0);
  }
  ASSERT_EQ(StartService(), 0);
  client.DeleteLog();
  EXPECT_EQ(log.erases, 1);
  log.failure = "cannot empty /x/TolvanLog.log: Read-only file system";
  try {
    client.DeleteLog();
    FAIL() << "a failed erase";
  } catch (const CServiceControlException& e) {
    EXPECT_EQ(e.GetText(), log.failure);
    EXPECT_EQ(e.GetCode(), kErrorCannotDeleteLog);
  }
}

TEST_F(ServiceClient, HandlerSeesConnectBroadcastsAndTheServiceGoingAway) {
  CServiceManager client(folder_);
  // The recorder lives on the heap and is deleted only after ResetMessageHandler, so no callback
  // can reach a freed handler.
  auto* recorder = new Recorder;
  client.SetMessageHandler(recorder, 0);
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(StartService(), 0);
  // Waits for the client's listener first; a broadcast sent before that could be missed, and the
  // count of 3 would never be reached.
  ASSERT_TRUE(WaitFor([&] { return ui_.ListenerCount() == 1; }));
  ui_.ServiceStart();
  ui_.ServiceStop();
  EXPECT_TRUE(WaitFor([&] { return recorder->Events().size() == 3; }));
  ui_.Stop();
  // Stopping the UI manager must show up as "+disconnected", which is the 4th event.
  EXPECT_TRUE(WaitFor([&] { return recorder->Events().size() == 4; }));
  ASSERT_EQ(StartService(), 0);  // the listener comes back by itself
  EXPECT_TRUE(WaitFor([&] { return client.IsServiceReachable() == 1; }));
  client.Disconnect();  // delivers the disconnection before it returns
  EXPECT_EQ(recorder->Events(),
            (std::vector<std::string>{"+connected", "ServiceStart", "ServiceStop", "+disconnected",
                                      "+connected", "+disconnected"}));
  client.ResetMessageHandler();
  delete recorder;
}

// A fake service owned by uid/gid 65534 sends a 24-byte challenge, and OpenPipe must still refuse
// it with -1.
TEST_F(ServiceClient, AServiceRunByAnotherUserIsNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: runs a fake service as another user";
  std::string other = folder_ + "other/";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  // The folder is handed to 65534 so the child, once it has dropped root, can still create its
  // socket there.
  ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
  std::string path = other + kCommandPipeName;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    // setgid comes before setuid, because once setuid leaves root the process may no longer change
    // its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    std::string error;
    platform::UniqueFd listener(platform::ListenSeqPacket(path, 0666, 4, &error));
    // Tells the parent whether listening worked, so a failed setup stops the test instead of
    // letting the refusal pass for the wrong reason.
    char byte = listener.Valid() ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    // Accepts at most every 100 ms for 50 rounds, which keeps the child alive for about 5 s; the
    // parent kills it when done.
    for (int i = 0; i < 50; ++i) {  // answer any client with a challenge, for 5 s at most
      platform::UniqueFd client(platform::AcceptSeqPacket(listener.Get()));
      if (client.Valid()) platform::SendMessage(client.Get(), "0123456789ABCDEF01234567", 24, 100);
      usleep(100 * 1000);
    }
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1) << "the fake service could not listen";
  CTolvanCommandPipe pipe;
  EXPECT_EQ(pipe.OpenPipe(path), -1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace tolvan
