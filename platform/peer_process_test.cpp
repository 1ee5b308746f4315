/*
 * Tests PeerProcess against a real child process reached over an abstract Unix socket. It checks
 * that the child is seen while it runs and seen to have ended once killed and reaped. It also
 * checks that a moved-from handle, a bad descriptor and a non-socket all give a handle that knows
 * no process.
 */
#include "platform/peer_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace tolvan::platform {
namespace {

// A child listening on an abstract socket until it is killed; this test connects to it,
// so the child is the peer (a socket pair would name its creator on both ends).
class PeerChild {
 public:
  PeerChild() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The test's own pid in the name keeps two test processes running at once from binding the
    // same address.
    const std::string name = "tolvan-peer-test-" + std::to_string(getpid());
    // sun_path[0] stays zero from the value-initialisation, which puts the name in the abstract
    // namespace with no file on disk.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length covers the leading zero byte and the name only; abstract names carry no trailing
    // terminator.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // The pipe makes the parent wait until the child is listening (or has failed), so connect
    // never races bind.
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
      const bool ok = listener >= 0 &&
                      bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                      listen(listener, 1) == 0;
      const char state = ok ? 1 : 0;
      [[maybe_unused]] ssize_t written = write(ready[1], &state, 1);
      // The child only waits here; it ends solely by the SIGKILL that End sends.
      for (;;) pause();
    }
    close(ready[1]);
    char state = 0;
    // A child that exited before writing, or that wrote 0, leaves the parent without a socket.
    const bool listening = pid_ > 0 && read(ready[0], &state, 1) == 1 && state == 1;
    close(ready[0]);
    if (!listening) return;
    mine_.Reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    // On a failed connect, mine_ is invalid, and the tests' ASSERT on socket() stops them.
    if (connect(mine_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0) mine_.Reset();
  }
  ~PeerChild() { End(); }
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Reaping the child finishes its ending, so its pidfd can turn readable.
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid() const { return pid_; }
  int socket() const { return mine_.Get(); }

 private:
  pid_t pid_ = 0;
  UniqueFd mine_;
};

TEST(PeerProcess, TellsWhenTheProcessOnTheOtherEndHasEnded) {
  PeerChild child;
  ASSERT_GT(child.pid(), 0);
  ASSERT_GE(child.socket(), 0);
  const PeerProcess peer = PeerProcess::Of(child.socket());
  ASSERT_TRUE(peer.valid());
  EXPECT_EQ(peer.pid(), child.pid());
  EXPECT_FALSE(peer.WaitEnded(50)) << "it still runs";
  child.End();
  EXPECT_TRUE(peer.WaitEnded(5000));
  // Once the child has ended, even a zero timeout reports it at once.
  EXPECT_TRUE(peer.WaitEnded(0)) << "and stays ended";
}

TEST(PeerProcess, MovedHandleKeepsWatchingAndTheEmptyOneKnowsNothing) {
  PeerChild child;
  ASSERT_GT(child.pid(), 0);
  ASSERT_GE(child.socket(), 0);
  PeerProcess first = PeerProcess::Of(child.socket());
  PeerProcess second = std::move(first);
  EXPECT_FALSE(first.valid());
  EXPECT_TRUE(first.WaitEnded(0)) << "an unknown process counts as ended";
  ASSERT_TRUE(second.valid());
  EXPECT_FALSE(second.WaitEnded(0));
  EXPECT_FALSE(PeerProcess::Of(-1).valid());
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_FALSE(PeerProcess::Of(pipe_ends[0]).valid()) << "no socket, no peer";
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
}  // namespace tolvan::platform
