/*
 * Exercises the local socket helpers end to end inside one process. Each test gets a fresh
 * temporary folder, and the channel path in it is removed afterwards, so a listener and its client
 * share one socket file without touching any other.
 */
#include "platform/local_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolvan::platform {
namespace {

class LocalSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvan-socket-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/channel";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  std::string folder_;
  std::string path_;
};

TEST_F(LocalSocket, MessagesKeepTheirBoundariesAndLongOnesFailTheRead) {
  std::string error;
  UniqueFd listener(ListenSeqPacket(path_, 0666, 4, &error));
  ASSERT_TRUE(listener.Valid()) << error;
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Only the permission bits are compared, so the file must carry exactly the 0666 that was asked
  // for.
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  UniqueFd client(ConnectSeqPacket(path_, &error));
  ASSERT_TRUE(client.Valid()) << error;
  UniqueFd server(AcceptSeqPacket(listener.Get()));
  ASSERT_TRUE(server.Valid());

  PeerCredentials peer;
  ASSERT_EQ(GetPeerCredentials(server.Get(), &peer), 0);
  EXPECT_EQ(peer.pid, getpid());
  EXPECT_EQ(peer.uid, getuid());
  EXPECT_FALSE(ProcessProgramPath(peer.pid).empty());

  ASSERT_EQ(SendMessage(client.Get(), "first", 5, 1000), 0);
  ASSERT_EQ(SendMessage(client.Get(), "second!", 7, 1000), 0);
  std::string longer(100, 'x');
  ASSERT_EQ(SendMessage(client.Get(), longer.data(), longer.size(), 1000), 0);

  // 64 bytes: the 5- and 7-byte messages fit, but the 100-byte one does not and must fail the read
  // with EMSGSIZE rather than arrive cut.
  char buffer[64];
  EXPECT_EQ(ReceiveMessage(server.Get(), buffer, sizeof(buffer), 1000), 5);
  EXPECT_EQ(std::string(buffer, 5), "first");
  EXPECT_EQ(ReceiveMessage(server.Get(), buffer, sizeof(buffer), 1000), 7);
  EXPECT_EQ(ReceiveMessage(server.Get(), buffer, sizeof(buffer), 1000), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  // Nothing left: a bounded wait times out.
  EXPECT_EQ(ReceiveMessage(server.Get(), buffer, sizeof(buffer), 50), -1);
  EXPECT_EQ(errno, EAGAIN);
  // Closing the client is what makes the next receive report 0, meaning the peer closed.
  client.Reset();
  EXPECT_EQ(ReceiveMessage(server.Get(), buffer, sizeof(buffer), 1000), 0);
  // Sending to a closed peer fails without SIGPIPE.
  EXPECT_EQ(SendMessage(server.Get(), "x", 1, 100), -1);
}

TEST_F(LocalSocket, StaleSocketIsReplacedLiveOneAndOtherFilesAreNot) {
  std::string error;
  {
    UniqueFd first(ListenSeqPacket(path_, 0666, 4, &error));
    ASSERT_TRUE(first.Valid()) << error;
    // The first listener is still open here, so a second bind to the same path is refused and the
    // error names the path.
    EXPECT_EQ(ListenSeqPacket(path_, 0666, 4, &error), -1);
    EXPECT_NE(error.find(path_), std::string::npos);
  }
  // The first listener is gone but its file is still there.
  UniqueFd second(ListenSeqPacket(path_, 0666, 4, &error));
  EXPECT_TRUE(second.Valid()) << error;
  second.Reset();
  unlink(path_.c_str());

  std::string plain = folder_ + "/plain";
  FILE* f = fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // A regular file at the path is not a stale socket and must be left alone, so the listen fails.
  EXPECT_EQ(ListenSeqPacket(plain, 0666, 4, &error), -1);
  unlink(plain.c_str());
}

TEST_F(LocalSocket, ConnectToAbsentListenerFailsAtOnce) {
  std::string error;
  // No file exists at the path, so the connect fails without waiting.
  EXPECT_EQ(ConnectSeqPacket(path_, &error), -1);
  EXPECT_NE(error.find(path_), std::string::npos);
}

}  // namespace
}  // namespace tolvan::platform
