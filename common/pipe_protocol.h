// Names, sizes and keys of the two local channels between the service and its user
// interfaces (command channel and broadcast channel). Every side takes them from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvan {

// Socket names in the runtime folder; the same names the pipes carry on every platform.
inline constexpr const char* kCommandPipeName = "Tolvan-Command-{F371F4B8-B84C-405b-8FBB-77FB77432D6D}";
inline constexpr const char* kBroadcastPipeName =
    "Tolvan-Broadcast-{ACBFD401-867B-470a-9399-AF3862096B9F}";

// Both sides answer the challenge with these key words.
inline constexpr uint32_t kChallengeKeyWord1 = 0x3A6D1C52;
inline constexpr uint32_t kChallengeKeyWord2 = 0x7E21B94F;

// Largest request or reply on the command channel; nothing larger is sent or accepted.
inline constexpr size_t kMaxCommandMessage = 131072;
// Read size of a broadcast listener; no broadcast is larger.
inline constexpr size_t kMaxBroadcastMessage = 65536;
// Challenge and answer are exactly this many bytes, without a terminator.
inline constexpr size_t kHandshakeLength = 24;

// Connections each channel serves at once, and how many of them one non-root user may hold
// (so one user cannot take every broadcast slot and starve the other users' trays).
inline constexpr int kMaxPipeInstances = 32;
inline constexpr int kMaxInstancesPerUser = 8;

// Time limits of the server side, in milliseconds.
inline constexpr int kCommandProgressTimeoutMs = 5000;   // handshake, sending a reply
inline constexpr int kCommandIdleTimeoutMs = 60000;      // waiting for the next request
inline constexpr int kBroadcastSendTimeoutMs = 5000;     // a stuck listener is dropped
inline constexpr size_t kBroadcastQueueLimit = 10;       // packets queued per listener

// Time limits of the client side, in milliseconds.
inline constexpr int kClientChallengeTimeoutMs = 5000;
inline constexpr int kClientReplyTimeoutMs = 120000;
inline constexpr int kListenerRetryMs = 500;

}  // namespace tolvan
