// How a local server shares its connections among the users of the machine: one user may
// hold at most their share, all other users together leave a few connections free for
// root, so no user - nor several of them at once - can lock root out of a service root
// needs (the command socket, the registry owner's socket).
#pragma once

#include <cstdint>

namespace tolvan {

// Connections kept free for root on every such server.
inline constexpr int kConnectionsKeptForRoot = 4;

enum class ConnectionVerdict { kAdmit, kPastLimit, kPastShare };

// The verdict on a new connection of `uid` to a server that holds `total` connections,
// `held_by_uid` of them by that uid, and `held_by_others_than_root` by non-root users.
ConnectionVerdict JudgeConnection(uint32_t uid, int total, int held_by_uid,
                                  int held_by_others_than_root, int max_total, int max_per_user);

}  // namespace tolvan
