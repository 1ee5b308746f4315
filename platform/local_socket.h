// Local message sockets (Unix SOCK_SEQPACKET) that carry the service's command and broadcast
// channels. One send is one message, one receive returns one whole message, and a message
// longer than the receiver's buffer is a failed receive, never a silently cut one. The
// peer's credentials (SO_PEERCRED) say who is on the other end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tolvan::platform {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};

// Binds and listens on `path` (non-blocking, close-on-exec) and sets its mode. A socket
// file nobody listens on any more is replaced; a live one is an error ("already in use").
// Returns the descriptor, or -1 with `error` naming the path and the reason.
int ListenSeqPacket(const std::string& path, unsigned mode, int backlog, std::string* error);

// Accepts one waiting connection, non-blocking and close-on-exec; -1 when none (errno set).
int AcceptSeqPacket(int listen_fd);

// Connects to `path` without waiting for a busy listener. Returns a blocking descriptor, or
// -1 with `error` set (and errno: ENOENT/ECONNREFUSED absent, EAGAIN busy).
int ConnectSeqPacket(const std::string& path, std::string* error);

// The credentials of the process on the other end (taken when the connection was made).
int GetPeerCredentials(int fd, PeerCredentials* peer);

// 0 when the process on the other end of `fd` runs as root or as this program's own user
// (whom a privileged program may trust with what it sends); -1 with *error saying who holds
// `path` otherwise, or why that cannot be told.
int CheckPeerIsTrusted(int fd, const std::string& path, std::string* error);

// The program file of `pid` (/proc/<pid>/exe); empty when it cannot be read.
std::string ProcessProgramPath(pid_t pid);

// Receives one message into `buffer` (at most `capacity` bytes), waiting up to `timeout_ms`
// (negative: no limit, 0: do not wait). Returns its length; 0 when the peer closed; -1 with
// errno EMSGSIZE for a message longer than `capacity`, EAGAIN on time-out, else the error.
long ReceiveMessage(int fd, void* buffer, size_t capacity, int timeout_ms);

// Receives up to `count` (at most 16) messages that are already waiting, in one system
// call: message i goes to `buffer + i * capacity` and its length to lengths[i] (0 when the
// peer closed, -1 for a message longer than `capacity`, which is dropped). Returns how
// many, or -1 with errno (EAGAIN when none waits).
int ReceiveWaitingMessages(int fd, unsigned char* buffer, size_t capacity, long* lengths,
                           int count);

// Sends `size` bytes as one message, waiting up to `timeout_ms` for room (negative: no
// limit, 0: do not wait). Returns 0, or -1 with errno (EAGAIN on time-out, EPIPE when the
// peer is gone; never raises SIGPIPE).
int SendMessage(int fd, const void* data, size_t size, int timeout_ms);

// Sets the socket's send buffer so that the largest message of the channel fits.
void SetSendBufferSize(int fd, int bytes);

}  // namespace tolvan::platform
