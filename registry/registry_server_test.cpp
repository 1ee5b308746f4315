/*
 * Drives RegistryServer end to end over its socket with a RegistryClient and a RecordingJudge:
 * writes carry the connecting process's identity and obey the judge, many writers work at once,
 * malformed requests are answered and closed, a non-root user is kept to their own hive and
 * connection share, and a second owner is refused. Tests that switch user need root and skip
 * otherwise.
 */
#include "registry/registry_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "registry/registry_client.h"
#include "registry/registry_test_support.h"
#include "registry/registry_wire.h"

namespace tolvan {
namespace {

using platform::RegistryRoot;
using platform::RegistryStatus;
constexpr RegistryRoot kHklm = RegistryRoot::kLocalMachine;
constexpr RegistryRoot kHku = RegistryRoot::kUsers;

// Members are destroyed in reverse order, so server_ stops and its threads end before the write
// path, judge and store it uses go away.
class RegistryServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.get());
    socket_ = store_.dir() + "/TolvanRegistry";
    std::string error;
    ASSERT_EQ(server_.Start(socket_, &error), 0) << error;
  }
  testing::TempStore store_;
  testing::RecordingJudge judge_;
  RegistryWritePath path_{store_.get(), &judge_};
  RegistryServer server_{&path_};
  std::string socket_;
};

TEST_F(RegistryServerTest, WritesArriveAsTheConnectingProcess) {
  RegistryClient client(socket_);
  ASSERT_TRUE(client.OwnerRuns());
  std::string error;
  const std::string data("x\0\0\0", 4);
  ASSERT_EQ(client.SetValue(kHklm, "SOFTWARE\\Orvantis", "Mode", platform::kRegSz, data, &error),
            RegistryStatus::kOk)
      << error;
  // One judged write, whose process_id is the test's own pid as the kernel reported it for the
  // connection.
  ASSERT_EQ(judge_.seen.size(), 1u);
  EXPECT_EQ(judge_.seen[0].process_id, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(store_.Read(kHklm, "SOFTWARE\\Orvantis", "Mode").second, data);

  // With the judge refusing, the write is kAccessDenied, the error names the key with its HKLM
  // prefix and the stored data stays as it was.
  judge_.block = true;
  EXPECT_EQ(client.SetValue(kHklm, "SOFTWARE\\Orvantis", "Mode", platform::kRegSz,
                            std::string(4, 'y'), &error),
            RegistryStatus::kAccessDenied);
  EXPECT_NE(error.find("HKLM\\SOFTWARE\\Orvantis"), std::string::npos) << error;
  EXPECT_EQ(store_.Read(kHklm, "SOFTWARE\\Orvantis", "Mode").second, data);

  // The judge still refuses, yet deletes, key creation and key deletion succeed, so they are not
  // put to it; the second delete finds nothing.
  EXPECT_EQ(client.DeleteValue(kHklm, "SOFTWARE\\Orvantis", "Mode", &error), RegistryStatus::kOk);
  EXPECT_EQ(client.DeleteValue(kHklm, "SOFTWARE\\Orvantis", "Mode", &error),
            RegistryStatus::kNotFound);
  EXPECT_EQ(client.CreateKey(kHku, "0\\Software", &error), RegistryStatus::kOk);
  EXPECT_EQ(client.DeleteKey(kHku, "0", &error), RegistryStatus::kOk);
  // The largest value the store takes crosses the socket whole.
  judge_.block = false;
  // kRegistryMaxDataBytes is the most DecodeRegistryHeader admits, so this sends the largest body
  // the owner will read.
  const std::string big(platform::kRegistryMaxDataBytes, 'B');
  EXPECT_EQ(client.SetValue(kHklm, "Big", "", platform::kRegBinary, big, &error),
            RegistryStatus::kOk)
      << error;
  EXPECT_EQ(store_.Read(kHklm, "Big", "").second, big);
}

// Six connections stay under the per-user share of 16, so none is refused, and all 120 writes must
// reach the judge.
TEST_F(RegistryServerTest, ManyWritersAtOnce) {
  constexpr int kThreads = 6, kWrites = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      RegistryClient client(socket_);
      for (int i = 0; i < kWrites; ++i) {
        std::string error;
        if (client.SetValue(kHklm, "SOFTWARE\\T" + std::to_string(t), "v" + std::to_string(i),
                            platform::kRegDword, std::string(4, static_cast<char>(i)),
                            &error) != RegistryStatus::kOk)
          ++failed;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(judge_.seen.size(), static_cast<size_t>(kThreads * kWrites));
  // The last write of thread 5 has i = 19, four bytes of 0x13.
  EXPECT_EQ(store_.Read(kHklm, "SOFTWARE\\T5", "v19").second, std::string(4, '\x13'));
}

TEST_F(RegistryServerTest, AMalformedRequestIsAnsweredAndItsConnectionClosed) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong magic", std::string(kRegistryWireHeaderSize, 'A')},
      {"unknown op", [] {
         // Byte 4 is the low byte of the little-endian op word; 9 is outside 1 to 4.
         std::string s = EncodeRegistryRequest({});
         s[4] = 9;
         return s;
       }()},
      {"data over the limit", [] {
         std::string s = EncodeRegistryRequest({});
         // Bytes 24 to 26 of the data length word give 0x200001, 2097153 bytes; only the header is
         // sent, so the owner must refuse from it alone.
         s[24] = 0x01, s[25] = 0x00, s[26] = 0x20;  // 2 MiB + 1
         return s.substr(0, kRegistryWireHeaderSize);
       }()},
  };
  for (const auto& c : cases) {
    std::string error;
    platform::UniqueFd fd(ConnectRegistrySocket(socket_, &error));
    ASSERT_TRUE(fd.Valid()) << error;
    ASSERT_EQ(WriteAll(fd.Get(), c.bytes), 0);
    RegistryStatus status;
    std::string text;
    ASSERT_EQ(ReadRegistryReply(fd.Get(), &status, &text), 0) << c.what;
    // Each header rejection answers kInvalidName, and recv returning 0 shows the owner shut the
    // connection after its reply.
    EXPECT_EQ(status, RegistryStatus::kInvalidName) << c.what;
    char byte;
    EXPECT_EQ(recv(fd.Get(), &byte, 1, 0), 0) << c.what << ": connection left open";
  }
  // The owner goes on serving.
  RegistryClient client(socket_);
  std::string error;
  EXPECT_EQ(client.CreateKey(kHklm, "After", &error), RegistryStatus::kOk) << error;
  EXPECT_TRUE(judge_.seen.empty());
}

TEST_F(RegistryServerTest, AUserWritesOnlyInTheirOwnHive) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: connects as another user";
  // The store's folder is opened to others so the child, once uid 65534, can reach the socket
  // inside it.
  chmod(store_.dir().c_str(), 0755);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Each exit code names the step that failed, since assertions in the child would not reach the
  // parent.
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    RegistryClient client(socket_);
    std::string error;
    if (client.SetValue(kHklm, "SOFTWARE", "x", platform::kRegSz, "", &error) !=
        RegistryStatus::kAccessDenied)
      _exit(3);
    if (client.SetValue(kHku, "0\\Software", "x", platform::kRegSz, "", &error) !=
        RegistryStatus::kAccessDenied)
      _exit(4);
    if (client.SetValue(kHku, "65534\\Software", "x", platform::kRegSz, "", &error) !=
        RegistryStatus::kOk)
      _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Only the write in the user's own hive was judged, with the child's pid: the writes to HKLM and
  // to root's hive were refused before the judge was asked.
  ASSERT_EQ(judge_.seen.size(), 1u);
  EXPECT_EQ(judge_.seen[0].process_id, static_cast<uint32_t>(child));
  EXPECT_EQ(store_.Read(kHku, "65534\\Software", "x").first, platform::kRegSz);
}

// A user who holds connections open gets their share and no more; root still writes.
TEST_F(RegistryServerTest, AUserHoldingConnectionsGetsTheirShareAndRootIsNotLockedOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: connects as another user";
  chmod(store_.dir().c_str(), 0755);
  int report[2], release[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    close(release[1]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    std::vector<int> held;
    // 74 connects all succeed because the owner accepts refused connections too, answers them and
    // closes them.
    for (int i = 0; i < 74; ++i) {
      std::string error;
      int fd = ConnectRegistrySocket(socket_, &error);
      if (fd >= 0) held.push_back(fd);
    }
    // A refused connection has its reply and its end waiting; an accepted one is silent.
    int refused = 0;
    for (int fd : held) {
      pollfd p{fd, POLLIN, 0};
      refused += poll(&p, 1, 300) == 1;
    }
    int counts[2] = {static_cast<int>(held.size()), refused};
    if (write(report[1], counts, sizeof(counts)) != sizeof(counts)) _exit(3);
    char ignored;
    if (read(release[0], &ignored, 1) < 0) _exit(4);  // holds them until the parent is done
    _exit(0);
  }
  close(report[1]);
  close(release[0]);
  int counts[2] = {0, 0};
  ASSERT_EQ(read(report[0], counts, sizeof(counts)), static_cast<ssize_t>(sizeof(counts)));
  EXPECT_EQ(counts[0], 74);
  // Exactly the share of 16 out of 74 stayed open; the other 58 were refused.
  EXPECT_EQ(counts[0] - counts[1], RegistryServer::kMaxConnectionsPerUser);
  RegistryClient client(socket_);
  std::string error;
  // Root gets in while the user holds their full share, since the user limits leave connections
  // for root.
  EXPECT_EQ(client.CreateKey(kHklm, "RootStillWrites", &error), RegistryStatus::kOk) << error;
  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(report[0]);
}

TEST(RegistryServer, ASecondOwnerIsRefusedAndAClientWithoutOwnerFails) {
  testing::TempStore store;
  NoFilterJudge judge;
  RegistryWritePath path(store.get(), &judge);
  RegistryServer first(&path), second(&path);
  const std::string socket = store.dir() + "/TolvanRegistry";
  std::string error;
  ASSERT_EQ(first.Start(socket, &error), 0) << error;
  // The second Start finds the first owner answering its probe connect and does not take the
  // socket over.
  EXPECT_EQ(second.Start(socket, &error), -1);
  EXPECT_NE(error.find("already in use"), std::string::npos) << error;
  first.Stop();
  RegistryClient client(socket);
  // Stop unlinked the socket, so the client cannot connect and its error names the socket path.
  EXPECT_FALSE(client.OwnerRuns());
  EXPECT_EQ(client.CreateKey(platform::RegistryRoot::kLocalMachine, "K", &error),
            RegistryStatus::kFailed);
  EXPECT_NE(error.find(socket), std::string::npos) << error;
}

}  // namespace
}  // namespace tolvan
