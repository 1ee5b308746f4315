// The socket of the registry owner (TolvanRegistry): a Unix stream socket "TolvanRegistry"
// in the runtime folder, mode 0666, so every local user can ask; who asks is taken from
// the connection's credentials (SO_PEERCRED), never from the request.
//
// A request is a 28-byte header {Magic "TRg1", Op, Root, Type, PathBytes, NameBytes,
// DataBytes} (little-endian 32-bit integers) followed by the key path, the value name
// (both UTF-8) and the data. A reply is {Status, TextBytes} and the text (an error naming
// the key, empty on success). A stream, not message packets, because value data may be as
// large as the store's 1 MiB limit. Any number of requests may follow on one connection.
// A malformed header is answered with kInvalidName and the connection is closed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry_writer.h"

namespace tolvan {

inline constexpr std::string_view kRegistrySocketName = "TolvanRegistry";
inline constexpr uint32_t kRegistryWireMagic = 0x31675254;  // "TRg1"
inline constexpr size_t kRegistryWireHeaderSize = 28;
inline constexpr size_t kRegistryWireMaxPathBytes = 1u << 20;
inline constexpr size_t kRegistryWireMaxNameBytes = 4096;
inline constexpr size_t kRegistryWireMaxTextBytes = 4096;

enum class RegistryOp : uint32_t { kCreateKey = 1, kSetValue = 2, kDeleteValue = 3, kDeleteKey = 4 };

struct RegistryWireRequest {
  RegistryOp op = RegistryOp::kSetValue;
  platform::RegistryRoot root = platform::RegistryRoot::kLocalMachine;
  uint32_t type = 0;
  std::string path, name, data;
};

// Sizes announced by a request header.
struct RegistryWireHeader {
  RegistryOp op{};
  platform::RegistryRoot root{};
  uint32_t type = 0;
  uint32_t path_bytes = 0, name_bytes = 0, data_bytes = 0;
};

// Checks a header: magic, a known op and root, sizes within the limits. 0 or -1 with
// `error` set.
int DecodeRegistryHeader(std::span<const uint8_t> bytes, RegistryWireHeader* header,
                         std::string* error);
std::string EncodeRegistryRequest(const RegistryWireRequest& request);

// Reads one request: waits up to `idle_timeout_ms` for it to begin (negative: no limit) and
// up to `timeout_ms` for the rest. 1 with a request, 0 when the peer closed between
// requests, -1 on a malformed or incomplete request (`error` says which; `status` is what
// to answer, kOk when the peer is gone).
int ReadRegistryRequest(int fd, int idle_timeout_ms, int timeout_ms,
                        RegistryWireRequest* request, platform::RegistryStatus* status,
                        std::string* error);
int WriteRegistryReply(int fd, platform::RegistryStatus status, std::string_view text);
// Waits without limit (a write may wait for the user's answer) until the reply comes or
// the owner goes away. 0 or -1.
int ReadRegistryReply(int fd, platform::RegistryStatus* status, std::string* text);
int WriteAll(int fd, std::string_view bytes);

// Listens on a stream socket at `path` with `mode`; replaces a socket file nobody listens
// on, refuses a live one. The descriptor (close-on-exec) or -1 with `error`.
int ListenRegistrySocket(const std::string& path, unsigned mode, std::string* error);
// Connects; -1 with `error` (errno ENOENT / ECONNREFUSED: no owner runs).
int ConnectRegistrySocket(const std::string& path, std::string* error);

}  // namespace tolvan
