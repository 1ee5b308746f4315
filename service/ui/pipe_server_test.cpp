/*
 * Exercises both channels end to end over real sockets in a temporary folder: the command
 * channel's handshake, its refusals, time limits, instance limit and per-user share, and the
 * broadcast channel's ordering, size limit and handling of a listener that never reads. Helpers
 * connect, receive with a timeout that turns a close or an error into a marker string, compute
 * answers with the key words the server is given, and poll conditions. Tests that need another
 * user or the full limit skip unless run as root; the share test forks a child that changes
 * identity.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/authorizer.h"
#include "common/pipe_protocol.h"
#include "platform/local_socket.h"
#include "service/ui/pipe_broadcaster.h"
#include "service/ui/pipe_command_receiver.h"

namespace tolvan {
namespace {

using platform::UniqueFd;

// Answers every request with "re:" + the request; "bad" is undecodable; "big" gets a reply
// one byte over the channel's limit.
class EchoExecutor : public CPipeCommandExecuteBase {
 public:
  // Runs on the server's worker thread, hence the atomic field read by the test thread.
  int Execute(const CBuffer& request, CBuffer& response, const PipePeer& peer) override {
    last_uid = peer.credentials.uid;
    std::string text = request.GetText();
    if (text == "bad") return -1;
    if (text == "big") {
      // One byte over the limit, so the receiver refuses to send the reply and closes the
      // connection.
      response.SetText(std::string(kMaxCommandMessage + 1, 'x'));
      return 0;
    }
    response.SetText("re:" + text);
    return 0;
  }
  // Starts at uid_t(-1) so a test can tell that Execute never ran.
  std::atomic<uid_t> last_uid{static_cast<uid_t>(-1)};
};

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/tolvan-pipes-XXXXXX";
    // mkdtemp makes the folder with mode 0700 and replaces the X's in the pattern.
    path_ = mkdtemp(pattern);
    // Widened so that a child running as another user can reach the socket inside.
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Maps a close to "<closed>" and a failure to "<error N>" so tests compare strings; broadcast
// tests raise capacity to kMaxBroadcastMessage.
std::string Receive(int fd, int timeout_ms = 2000, size_t capacity = kMaxCommandMessage) {
  std::string buffer(capacity, '\0');
  long n = platform::ReceiveMessage(fd, buffer.data(), buffer.size(), timeout_ms);
  if (n <= 0) return n == 0 ? "<closed>" : "<error " + std::to_string(errno) + ">";
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

void Send(int fd, const std::string& text) {
  // A failing ASSERT here returns only from Send; the test goes on and fails later on the reply.
  ASSERT_EQ(platform::SendMessage(fd, text.data(), text.size(), 2000), 0);
}

std::string AnswerOf(const std::string& challenge) {
  CAuthorizer authorizer;
  // The same key words the fixtures hand to the server.
  authorizer.SetKey(kChallengeKeyWord1, kChallengeKeyWord2);
  return authorizer.MakeAnswer(challenge);
}

// Connects and completes the handshake; an invalid descriptor when anything fails.
UniqueFd Authenticated(const std::string& path) {
  // Does not wait for the server to accept the answer: a refusal shows up only on the next
  // receive.
  std::string error;
  UniqueFd fd(platform::ConnectSeqPacket(path, &error));
  if (!fd.Valid()) return fd;
  std::string challenge = Receive(fd.Get());
  std::string answer = AnswerOf(challenge);
  if (answer.empty() || platform::SendMessage(fd.Get(), answer.data(), answer.size(), 2000) != 0) {
    return UniqueFd();
  }
  return fd;
}

// Polls every 10 ms and checks once more after the deadline, so a condition met at the last moment
// still counts.
bool WaitFor(const std::function<bool()>& condition, int timeout_ms = 3000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class CommandChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A 300 ms handshake limit and 600 ms idle limit keep the time-limit test short.
    server_.SetTimeLimits(300, 600);
    ASSERT_EQ(server_.Start(path_, kMaxPipeInstances, kChallengeKeyWord1, kChallengeKeyWord2,
                            &executor_, &error), 0)
        << error;
  }
  TempFolder folder_;
  std::string path_ = folder_ / kCommandPipeName;
  EchoExecutor executor_;
  CPipeCommandReceiver server_;
};

TEST_F(CommandChannel, ChallengeAnswerThenAnyNumberOfRequests) {
  std::string error;
  UniqueFd client(platform::ConnectSeqPacket(path_, &error));
  ASSERT_TRUE(client.Valid()) << error;
  std::string challenge = Receive(client.Get());
  ASSERT_EQ(challenge.size(), kHandshakeLength);
  Send(client.Get(), AnswerOf(challenge));
  for (const char* request : {"one", "two"}) {
    Send(client.Get(), request);
    EXPECT_EQ(Receive(client.Get()), std::string("re:") + request);
  }
  // The client is this process, so the executor must have seen this process's uid.
  EXPECT_EQ(executor_.last_uid.load(), getuid());
}

TEST_F(CommandChannel, BadHandshakesAndRequestsCloseOnlyThatConnection) {
  // Stays authenticated through every case to show that each refusal closes only its own
  // connection.
  UniqueFd bystander = Authenticated(path_);
  ASSERT_TRUE(bystander.Valid());
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> answer;  // from the challenge
    std::string request;                                      // sent after a good answer
  } cases[] = {
      {"wrong answer", [](const std::string&) { return std::string(24, '0'); }, ""},
      {"lower-case answer",
       [](const std::string& c) {
         // Lowers any upper-case letters in the answer; the receiver compares bytes exactly.
         std::string a = AnswerOf(c);
         for (char& ch : a) ch = static_cast<char>(std::tolower(ch));
         return a;
       },
       ""},
      {"answer with a terminator", [](const std::string& c) { return AnswerOf(c) + '\0'; }, ""},
      {"undecodable request", [](const std::string& c) { return AnswerOf(c); }, "bad"},
      {"oversized reply", [](const std::string& c) { return AnswerOf(c); }, "big"},
      {"oversized request", [](const std::string& c) { return AnswerOf(c); },
       std::string(kMaxCommandMessage + 1, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    UniqueFd client(platform::ConnectSeqPacket(path_, &error));
    ASSERT_TRUE(client.Valid()) << error;
    std::string answer = c.answer(Receive(client.Get()));
    Send(client.Get(), answer);
    if (!c.request.empty()) {
      // A packet past the channel's limit gets a larger client send buffer, so the client's send
      // completes and the server's receive decides.
      if (c.request.size() > kMaxCommandMessage) platform::SetSendBufferSize(client.Get(), 1 << 20);
      Send(client.Get(), c.request);
    }
    // Every case ends with the server closing the connection and sending no reply.
    EXPECT_EQ(Receive(client.Get()), "<closed>");
  }
  Send(bystander.Get(), "still");
  EXPECT_EQ(Receive(bystander.Get()), "re:still");
}

TEST_F(CommandChannel, SilentAndIdleClientsAreClosedAfterTheirTimeLimits) {
  std::string error;
  UniqueFd silent(platform::ConnectSeqPacket(path_, &error));
  ASSERT_TRUE(silent.Valid());
  ASSERT_EQ(Receive(silent.Get()).size(), kHandshakeLength);
  UniqueFd idle = Authenticated(path_);
  ASSERT_TRUE(idle.Valid());
  auto start = std::chrono::steady_clock::now();
  // The silent client never answers, so the 300 ms progress limit plus up to 250 ms of sweep delay
  // closes it; at least 250 ms shows it was not closed at once.
  EXPECT_EQ(Receive(silent.Get(), 3000), "<closed>");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  // The idle client sent nothing after its answer and is closed by the 600 ms idle limit.
  EXPECT_EQ(Receive(idle.Get(), 3000), "<closed>");
  EXPECT_TRUE(WaitFor([&] { return server_.ConnectedCount() == 0; }));
}

TEST_F(CommandChannel, ThirtyTwoConnectionsAreServedAndTheThirtyThirdClosed) {
  // A non-root user is held to its share, below the 32 instances this test fills.
  if (getuid() != 0) GTEST_SKIP() << "needs root: only root may hold all 32 instances";
  std::vector<UniqueFd> clients;
  for (int i = 0; i < kMaxPipeInstances; ++i) {
    clients.push_back(Authenticated(path_));
    ASSERT_TRUE(clients.back().Valid()) << i;
  }
  // Authenticated does not wait for the server, so the count is polled.
  ASSERT_TRUE(WaitFor([&] { return server_.ConnectedCount() == kMaxPipeInstances; }));
  std::string error;
  UniqueFd extra(platform::ConnectSeqPacket(path_, &error));
  ASSERT_TRUE(extra.Valid()) << error;
  // The connect itself succeeds through the backlog; AcceptWaiting then closes it at once.
  EXPECT_EQ(Receive(extra.Get()), "<closed>");
  // The 32 held connections are still served after the refusal.
  for (auto& client : clients) {
    Send(client.Get(), "x");
    EXPECT_EQ(Receive(client.Get()), "re:x");
  }
}

// Runs `body` in a child process that has switched to the unprivileged user `nobody`;
// the child's exit status is the number of failed expectations.
int AsNobody(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    // The group is changed first, since after setuid the process could no longer change it. Exit
    // 100 marks a failed switch; 101 below marks a child that did not exit normally.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(CommandChannel, ANonRootUserIsHeldToItsShare) {
  if (getuid() != 0) GTEST_SKIP() << "needs root: switches to another user";
  std::string path = path_;
  // The path is copied into the lambda, which runs in the forked child.
  int failures = AsNobody([path] {
    int bad = 0;
    std::vector<UniqueFd> held;
    for (int i = 0; i < kMaxInstancesPerUser; ++i) {
      held.push_back(Authenticated(path));
      if (!held.back().Valid()) ++bad;
    }
    std::string error;
    UniqueFd extra(platform::ConnectSeqPacket(path, &error));
    // The connection one past the share must be accepted by the socket and then closed.
    if (!extra.Valid() || Receive(extra.Get()) != "<closed>") ++bad;
    return bad;
  });
  EXPECT_EQ(failures, 0);
  // Root is not held to the share.
  std::vector<UniqueFd> root;
  // Root holds one more than a user's share and is still served.
  for (int i = 0; i <= kMaxInstancesPerUser; ++i) {
    root.push_back(Authenticated(path_));
    ASSERT_TRUE(root.back().Valid());
  }
  Send(root.back().Get(), "r");
  EXPECT_EQ(Receive(root.back().Get()), "re:r");
}

class BroadcastChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // 500 ms before a listener that makes no room is dropped.
    server_.SetSendTimeLimit(500);
    ASSERT_EQ(server_.Start(path_, kMaxPipeInstances, &error), 0) << error;
  }
  UniqueFd Listen() {
    std::string error;
    UniqueFd fd(platform::ConnectSeqPacket(path_, &error));
    EXPECT_TRUE(fd.Valid()) << error;
    return fd;
  }
  int Broadcast(const std::string& text) {
    CBuffer packet;
    packet.SetText(text);
    // A negative timeout waits without limit for an earlier hand-out to finish.
    return server_.Send(packet, -1);
  }
  TempFolder folder_;
  std::string path_ = folder_ / kBroadcastPipeName;
  CPipeBroadcaster server_;
};

TEST_F(BroadcastChannel, EveryListenerGetsEveryPacketInOrder) {
  std::vector<UniqueFd> listeners;
  for (int i = 0; i < 3; ++i) listeners.push_back(Listen());
  ASSERT_TRUE(WaitFor([&] { return server_.ConnectedCount() == 3; }));
  ASSERT_EQ(Broadcast("first"), 0);
  ASSERT_EQ(Broadcast("second"), 0);
  for (auto& l : listeners) {
    EXPECT_EQ(Receive(l.Get()), "first");
    EXPECT_EQ(Receive(l.Get()), "second");
  }
  // Closing one listener should lower the count once the server sees the hang-up.
  listeners.pop_back();
  EXPECT_TRUE(WaitFor([&] { return server_.ConnectedCount() == 2; }));
}

TEST_F(BroadcastChannel, OversizedBroadcastIsRefusedAndTheLargestFits) {
  UniqueFd listener = Listen();
  ASSERT_TRUE(WaitFor([&] { return server_.ConnectedCount() == 1; }));
  // One byte over refuses the whole broadcast; exactly kMaxBroadcastMessage bytes is delivered
  // whole.
  EXPECT_EQ(Broadcast(std::string(kMaxBroadcastMessage + 1, 'x')), -1);
  ASSERT_EQ(Broadcast(std::string(kMaxBroadcastMessage, 'y')), 0);
  EXPECT_EQ(Receive(listener.Get(), 2000, kMaxBroadcastMessage).size(), kMaxBroadcastMessage);
}

TEST_F(BroadcastChannel, AListenerThatNeverReadsIsDroppedWithoutHoldingUpOthers) {
  UniqueFd stuck = Listen();
  UniqueFd reader = Listen();
  ASSERT_TRUE(WaitFor([&] { return server_.ConnectedCount() == 2; }));
  const int kPackets = 40;
  // Each packet is big plus one digit and a period, two bytes more than big: for i = 13 it ends in
  // "3.".
  std::string big(kMaxBroadcastMessage - 8, 'b');
  std::atomic<int> received{0};
  std::thread drain([&] {
    for (int i = 0; i < kPackets; ++i) {
      if (Receive(reader.Get(), 5000, kMaxBroadcastMessage).size() == big.size() + 2) ++received;
    }
  });
  for (int i = 0; i < kPackets; ++i) {
    ASSERT_EQ(Broadcast(big + std::to_string(i % 10) + "."), 0);
    // The reader is kept well within its queue's bound, however slowly its thread is
    // scheduled: only the stuck listener may lose packets.
    ASSERT_TRUE(WaitFor([&] { return received.load() >= i - 6; }, 10000)) << i;
  }
  drain.join();
  // The reader must get all 40 packets even while the stuck listener holds back.
  EXPECT_EQ(received.load(), kPackets);
  // The stuck listener is dropped after the 500 ms send limit.
  EXPECT_TRUE(WaitFor([&] { return server_.ConnectedCount() == 1; }));
  // What the stuck listener did get ends with a close: its socket buffer, not all 40.
  int got = 0;
  while (Receive(stuck.Get(), 1000, kMaxBroadcastMessage).size() == big.size() + 2) ++got;
  EXPECT_LT(got, kPackets);
}

}  // namespace
}  // namespace tolvan
