/*
 * Wraps Unix seqpacket sockets: UniqueFd owns one descriptor, and ListenSeqPacket and
 * ConnectSeqPacket build endpoints from a filesystem path. The send and receive helpers make
 * non-blocking calls and, when a time limit allows, wait through WaitToRetry and poll. Peer
 * credentials and /proc links tell who is on the other end. Listening and accepted descriptors
 * stay non-blocking; connected ones are switched back to blocking.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tolvan::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The self check keeps a self-move from closing the descriptor it would keep.
  if (this != &other) Reset(other.Release());
  return *this;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

namespace {

int MakeAddress(const std::string& path, sockaddr_un* address, std::string* error) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // The path must fit sun_path together with its terminator.
  if (path.size() >= sizeof(address->sun_path)) {
    if (error) *error = "socket path too long: " + path;
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return 0;
}

std::string Reason(const std::string& what, const std::string& path) {
  // Reason reads errno, so it must run before any call that could change it.
  return what + " " + path + ": " + std::strerror(errno);
}

// Waits until `fd` is ready for `events`; 1 ready, 0 time-out, -1 error.
int WaitReady(int fd, short events, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait = -1;
    // A negative limit leaves wait at -1, which makes poll wait without end. Otherwise the time
    // left is recomputed on each pass, so an EINTR does not restart the full limit.
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, wait);
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

int ListenSeqPacket(const std::string& path, unsigned mode, int backlog, std::string* error) {
  sockaddr_un address;
  if (MakeAddress(path, &address, error) != 0) return -1;
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    if (error) *error = Reason("cannot create socket for", path);
    return -1;
  }
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EADDRINUSE) {
      if (error) *error = Reason("cannot bind", path);
      return -1;
    }
    // A socket file is there: replace it only when nobody answers on it.
    std::string ignored;
    UniqueFd probe(ConnectSeqPacket(path, &ignored));
    // EAGAIN from the probe means a listener whose backlog is full, which is still alive. Any
    // other failure, such as a refused connection, marks the file as stale.
    if (probe.Valid() || errno == EAGAIN) {
      if (error) *error = "socket already in use: " + path;
      errno = EADDRINUSE;
      return -1;
    }
    struct stat st {};
    // lstat is used so a link at the path is not followed; only a socket file is removed.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      if (error) *error = "not a socket, left alone: " + path;
      errno = EEXIST;
      return -1;
    }
    unlink(path.c_str());
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      if (error) *error = Reason("cannot bind", path);
      return -1;
    }
  }
  if (chmod(path.c_str(), mode) != 0) {
    if (error) *error = Reason("cannot set the mode of", path);
    // The bound file is removed so that no dead socket stays at the path.
    unlink(path.c_str());
    return -1;
  }
  if (listen(fd.Get(), backlog) != 0) {
    if (error) *error = Reason("cannot listen on", path);
    unlink(path.c_str());
    return -1;
  }
  return fd.Release();
}

int AcceptSeqPacket(int listen_fd) {
  for (;;) {
    // The listener is non-blocking, so when no connection is pending the call returns -1 with
    // EAGAIN; only EINTR is retried.
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int ConnectSeqPacket(const std::string& path, std::string* error) {
  sockaddr_un address;
  if (MakeAddress(path, &address, error) != 0) return -1;
  UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    if (error) *error = Reason("cannot create socket for", path);
    return -1;
  }
  // Non-blocking connect: a listener whose backlog is full fails at once (EAGAIN) instead of
  // holding the caller, as a pipe without a free instance does.
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is saved across Reason so callers can still test it; ListenSeqPacket's probe relies on
    // EAGAIN.
    int saved = errno;
    if (error) *error = Reason("cannot connect to", path);
    errno = saved;
    return -1;
  }
  int flags = fcntl(fd.Get(), F_GETFL);
  // The connected descriptor is returned blocking; the send and receive helpers set non-blocking
  // per call.
  fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd.Release();
}

int GetPeerCredentials(int fd, PeerCredentials* peer) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // SO_PEERCRED gives the peer's pid, uid and gid as they were when the connection was made.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
  peer->pid = credentials.pid;
  peer->uid = credentials.uid;
  peer->gid = credentials.gid;
  return 0;
}

int CheckPeerIsTrusted(int fd, const std::string& path, std::string* error) {
  PeerCredentials peer;
  if (GetPeerCredentials(fd, &peer) != 0) {
    if (error) *error = Reason("cannot tell who holds", path);
    return -1;
  }
  // Root and this process's own effective uid pass; any other uid is refused, with its pid named.
  if (peer.uid == 0 || peer.uid == geteuid()) return 0;
  if (error) {
    *error = "refusing " + path + ": held by uid " + std::to_string(peer.uid) + " (pid " +
             std::to_string(peer.pid) + "), not by root";
  }
  return -1;
}

std::string ProcessProgramPath(pid_t pid) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(pid));
  char target[4096];
  ssize_t n = readlink(link, target, sizeof(target) - 1);
  // Empty when the link cannot be read, for example when the process has ended. readlink adds no
  // terminator, so n sets the length.
  if (n <= 0) return {};
  return std::string(target, static_cast<size_t>(n));
}

// After a failed non-blocking call: 0 when the call should be tried again (interrupted, or
// the socket became ready within `timeout_ms`), -1 with errno set when the caller gives up
// (a real error, no waiting allowed, or the time ran out: EAGAIN).
static int WaitToRetry(int fd, short events, int timeout_ms) {
  if (errno == EINTR) return 0;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  // A zero limit gives up at once, with errno still EAGAIN.
  if (timeout_ms == 0) return -1;
  int ready = WaitReady(fd, events, timeout_ms);
  if (ready == 0) {
    errno = EAGAIN;
    return -1;
  }
  return ready < 0 ? -1 : 0;
}

long ReceiveMessage(int fd, void* buffer, size_t capacity, int timeout_ms) {
  for (;;) {
    iovec io{buffer, capacity};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // Without a limit a blocking descriptor waits in the receive itself: one system call.
    ssize_t n = recvmsg(fd, &message, (timeout_ms < 0 ? 0 : MSG_DONTWAIT) | MSG_CMSG_CLOEXEC);
    if (n >= 0) {
      // MSG_TRUNC means the message was longer than capacity and its tail is gone. It is reported
      // as EMSGSIZE rather than returned as a short message.
      if (message.msg_flags & MSG_TRUNC) {
        errno = EMSGSIZE;
        return -1;
      }
      return static_cast<long>(n);
    }
    if (WaitToRetry(fd, POLLIN, timeout_ms) != 0) return -1;
  }
}

int ReceiveWaitingMessages(int fd, unsigned char* buffer, size_t capacity, long* lengths,
                           int count) {
  constexpr int kMax = 16;
  // At most 16 messages are read per call. buffer must hold count slots of capacity bytes each,
  // and lengths must hold count entries; slot 3 starts at buffer + 3 * capacity.
  if (count > kMax) count = kMax;
  iovec io[kMax];
  mmsghdr messages[kMax] = {};
  for (int i = 0; i < count; ++i) {
    io[i] = {buffer + static_cast<size_t>(i) * capacity, capacity};
    messages[i].msg_hdr.msg_iov = &io[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  int n;
  do {
    // Nothing waiting gives -1 with EAGAIN, and no length is written.
    n = recvmmsg(fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT | MSG_CMSG_CLOEXEC,
                 nullptr);
  } while (n < 0 && errno == EINTR);
  for (int i = 0; i < n; ++i) {
    lengths[i] = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) ? -1 : messages[i].msg_len;
    if (lengths[i] == 0) return i + 1;  // the peer closed: nothing follows
  }
  return n;
}

int SendMessage(int fd, const void* data, size_t size, int timeout_ms) {
  for (;;) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    // MSG_DONTWAIT lets a full buffer come back as EAGAIN for WaitToRetry.
    ssize_t n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return 0;  // a seqpacket send is all or nothing
    if (WaitToRetry(fd, POLLOUT, timeout_ms) != 0) return -1;
  }
}

void SetSendBufferSize(int fd, int bytes) {
  // The result is not checked, so the size is only a request.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
}

}  // namespace tolvan::platform
