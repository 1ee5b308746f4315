// The broadcast listener against a bare broadcast channel held by the test: an exception
// thrown by a handler is reported in FatalError.log and the program goes on.
#include "tray/client/broadcast_pipe_waiter.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/fatal_error_log_testing.h"
#include "platform/local_socket.h"

namespace tolvan {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms until the limit, then checks once more, so a condition met right at the
// deadline still counts.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts each message and then throws, so the first message ends the listener; losses are counted
// as well.
class ThrowingWaiter : public CBroadcastPipeWaiter {
 public:
  ~ThrowingWaiter() override { Stop(); }
  std::atomic<int> data{0};
  std::atomic<int> lost{0};

 protected:
  void OnPipeData(const CBuffer&) override {
    ++data;
    throw std::runtime_error("handler failed");
  }
  void OnPipeDisconnected() override { ++lost; }
};

TEST(BroadcastPipeWaiter, AnExceptionInAHandlerIsLoggedAndEndsOnlyTheListener) {
  // Sends FatalError.log to a folder of this test, where its text can be read below.
  test_support::ScopedFatalErrorFolder fatal;
  char pattern[] = "/tmp/tolvan-waiter-XXXXXX";
  std::string folder = mkdtemp(pattern);
  std::string path = folder + "/broadcast";
  std::string error;
  // Listens with mode 0600 and a backlog of 4; Start's connection waits in that backlog until
  // accepted.
  platform::UniqueFd server(platform::ListenSeqPacket(path, 0600, 4, &error));
  ASSERT_TRUE(server.Valid()) << error;

  ThrowingWaiter waiter;
  ASSERT_EQ(waiter.Start(path), 0);
  // Start has already returned after its first attempt, so a connection is pending here.
  platform::UniqueFd client(platform::AcceptSeqPacket(server.Get()));
  ASSERT_TRUE(client.Valid());
  ASSERT_TRUE(WaitFor([&] { return waiter.IsPipeConnected(); }));
  // A one-byte message is enough to reach the throwing handler.
  ASSERT_EQ(platform::SendMessage(client.Get(), "x", 1, 1000), 0);

  // The exception ends only the thread: AfterRun closes the channel and tells the loss once.
  ASSERT_TRUE(WaitFor([&] { return !waiter.IsRunning(); })) << "the listener ended";
  EXPECT_EQ(waiter.data.load(), 1);
  EXPECT_EQ(waiter.lost.load(), 1) << "the loss of the channel was told";
  EXPECT_FALSE(waiter.IsPipeConnected());
  // The log entry names the derived class whose handler threw.
  EXPECT_NE(ReadAll(fatal.log_path()).find("ThrowingWaiter"), std::string::npos)
      << ReadAll(fatal.log_path());
  EXPECT_NE(ReadAll(fatal.log_path()).find(kThreadLibraryExceptionMessage), std::string::npos);

  // Started again, it listens again.
  ASSERT_EQ(waiter.Start(path), 0);
  platform::UniqueFd again(platform::AcceptSeqPacket(server.Get()));
  EXPECT_TRUE(again.Valid());
  EXPECT_TRUE(WaitFor([&] { return waiter.IsPipeConnected(); }));
  waiter.Stop();
  // Stop closes the second connection, and its loss is told before Stop returns.
  EXPECT_EQ(waiter.lost.load(), 2);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tolvan
