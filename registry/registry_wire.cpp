/*
 * Frames the registry owner's protocol over a Unix stream socket. A request is a header of seven
 * little-endian 32-bit words (magic, op, root, type, then the byte lengths of path, name and data)
 * followed by those three strings; a reply is a status word and a text length word followed by the
 * text. Reads go through ReadFull with steady-clock deadlines, and the header is checked against
 * its limits before any field is sized.
 */
#include "registry/registry_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tolvan {

using platform::RegistryStatus;

namespace {

// Little-endian, matching Store32, so the wire does not depend on the host's byte order.
uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Store32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads exactly `size` bytes by `deadline` (negative: none). 1 done, 0 closed before the
// first byte, -1 closed midway, timed out or failed.
int ReadFull(int fd, uint8_t* out, size_t size, int64_t deadline) {
  size_t got = 0;
  while (got < size) {
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = deadline - NowMs();
      // EAGAIN marks a timeout, which ReadRegistryRequest reports as an idle connection.
      if (left <= 0) {
        errno = EAGAIN;
        return -1;
      }
      wait = static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) continue;  // the deadline check above ends the wait
    ssize_t n = recv(fd, out + got, size - got, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return -1;
    // End of stream before any byte is a clean close; after some bytes it is a cut-off message.
    if (n == 0) return got == 0 ? 0 : -1;
    got += static_cast<size_t>(n);
  }
  return 1;
}

// ok is false when the path and its terminating NUL would not fit sun_path.
sockaddr_un Address(const std::string& path, bool* ok) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  *ok = path.size() < sizeof(addr.sun_path);
  if (*ok) std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

}  // namespace

int DecodeRegistryHeader(std::span<const uint8_t> bytes, RegistryWireHeader* header,
                         std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return -1;
  };
  if (bytes.size() != kRegistryWireHeaderSize) return fail("short request header");
  const uint8_t* p = bytes.data();
  if (Load32(p) != kRegistryWireMagic) return fail("not a registry request");
  uint32_t op = Load32(p + 4), root = Load32(p + 8);
  // op must be 1 to 4 and root 0 (local machine) or 1 (users), the values EncodeRegistryRequest
  // writes.
  if (op < 1 || op > 4) return fail("unknown registry operation");
  if (root > 1) return fail("unknown registry root");
  header->op = static_cast<RegistryOp>(op);
  header->root = root == 0 ? platform::RegistryRoot::kLocalMachine : platform::RegistryRoot::kUsers;
  header->type = Load32(p + 12);
  header->path_bytes = Load32(p + 16);
  header->name_bytes = Load32(p + 20);
  header->data_bytes = Load32(p + 24);
  // Bounding the lengths here keeps ReadRegistryRequest from resizing a field to whatever a client
  // claims.
  if (header->path_bytes > kRegistryWireMaxPathBytes) return fail("key path too long");
  if (header->name_bytes > kRegistryWireMaxNameBytes) return fail("value name too long");
  if (header->data_bytes > platform::kRegistryMaxDataBytes)
    return fail("value data over the limit of 1 MiB");
  return 0;
}

std::string EncodeRegistryRequest(const RegistryWireRequest& request) {
  std::string out;
  out.reserve(kRegistryWireHeaderSize + request.path.size() + request.name.size() +
              request.data.size());
  Store32(&out, kRegistryWireMagic);
  Store32(&out, static_cast<uint32_t>(request.op));
  Store32(&out, request.root == platform::RegistryRoot::kLocalMachine ? 0 : 1);
  Store32(&out, request.type);
  Store32(&out, static_cast<uint32_t>(request.path.size()));
  Store32(&out, static_cast<uint32_t>(request.name.size()));
  Store32(&out, static_cast<uint32_t>(request.data.size()));
  out += request.path;
  out += request.name;
  out += request.data;
  return out;
}

// The first byte may take up to idle_timeout_ms; after it the rest of the header and all three
// fields share one deadline of timeout_ms. With the server's 30000 and 10000, a client may sit
// idle 30 s, but a begun request must arrive whole within 10 s. Only a header that fails to decode
// sets status to kInvalidName.
int ReadRegistryRequest(int fd, int idle_timeout_ms, int timeout_ms,
                        RegistryWireRequest* request, RegistryStatus* status,
                        std::string* error) {
  *status = RegistryStatus::kOk;
  uint8_t head[kRegistryWireHeaderSize];
  int r = ReadFull(fd, head, 1, idle_timeout_ms < 0 ? -1 : NowMs() + idle_timeout_ms);
  if (r == 0) return 0;
  const int64_t deadline = NowMs() + timeout_ms;
  if (r < 0 || ReadFull(fd, head + 1, sizeof(head) - 1, deadline) != 1) {
    if (error) *error = r < 0 && errno == EAGAIN ? "idle connection" : "incomplete request";
    return -1;
  }
  RegistryWireHeader header;
  if (DecodeRegistryHeader(head, &header, error) != 0) {
    *status = RegistryStatus::kInvalidName;
    return -1;
  }
  request->op = header.op;
  request->root = header.root;
  request->type = header.type;
  for (auto [field, size] : {std::pair{&request->path, header.path_bytes},
                             std::pair{&request->name, header.name_bytes},
                             std::pair{&request->data, header.data_bytes}}) {
    field->resize(size);
    if (size > 0 &&
        ReadFull(fd, reinterpret_cast<uint8_t*>(field->data()), size, deadline) != 1) {
      if (error) *error = "incomplete request";
      return -1;
    }
  }
  return 1;
}

int WriteAll(int fd, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    sent += static_cast<size_t>(n);
  }
  return 0;
}

int WriteRegistryReply(int fd, RegistryStatus status, std::string_view text) {
  // The cut matches the limit ReadRegistryReply enforces.
  text = text.substr(0, kRegistryWireMaxTextBytes);
  std::string out;
  Store32(&out, static_cast<uint32_t>(status));
  Store32(&out, static_cast<uint32_t>(text.size()));
  out += text;
  return WriteAll(fd, out);
}

int ReadRegistryReply(int fd, RegistryStatus* status, std::string* text) {
  uint8_t head[8];
  if (ReadFull(fd, head, sizeof(head), -1) != 1) return -1;
  uint32_t code = Load32(head), size = Load32(head + 4);
  // A code past kFailed or an oversized text makes the whole reply fail with -1.
  if (code > static_cast<uint32_t>(RegistryStatus::kFailed) || size > kRegistryWireMaxTextBytes)
    return -1;
  text->resize(size);
  // The reply header waits with no deadline; the text after it must arrive within 5 s.
  if (size > 0 && ReadFull(fd, reinterpret_cast<uint8_t*>(text->data()), size, NowMs() + 5000) != 1)
    return -1;
  *status = static_cast<RegistryStatus>(code);
  return 0;
}

int ListenRegistrySocket(const std::string& path, unsigned mode, std::string* error) {
  bool ok = false;
  sockaddr_un addr = Address(path, &ok);
  if (!ok) {
    if (error) *error = "socket path too long: " + path;
    return -1;
  }
  // Non-blocking so accept4 in the accept loop returns an error instead of blocking when no
  // connection is pending.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = "cannot create a socket for " + path + ": " + std::strerror(errno);
    return -1;
  }
  std::string probe_error;
  // A successful connect means another owner is listening, so its socket file must not be
  // unlinked.
  int live = ConnectRegistrySocket(path, &probe_error);
  if (live >= 0) {
    close(live);
    close(fd);
    if (error) *error = "socket " + path + " is already in use (another TolvanRegistry runs)";
    return -1;
  }
  unlink(path.c_str());  // a socket file left behind by an owner that is gone
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      chmod(path.c_str(), mode) != 0 || listen(fd, 64) != 0) {
    if (error) *error = "cannot listen on " + path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectRegistrySocket(const std::string& path, std::string* error) {
  bool ok = false;
  sockaddr_un addr = Address(path, &ok);
  if (!ok) {
    errno = ENAMETOOLONG;
    if (error) *error = "socket path too long: " + path;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // close may change errno, so the connect error is saved for the message and restored for the
    // caller.
    int saved = errno;
    if (error) *error = "cannot reach the registry owner at " + path + ": " + std::strerror(saved);
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace tolvan
