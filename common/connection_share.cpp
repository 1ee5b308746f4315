/*
 * Decides admission of a new connection in a fixed order: the hard limit applies to everyone, root
 * is admitted below it, and other users must stay within both their own share and the pool left
 * after root's reserved connections.
 */
#include "common/connection_share.h"

namespace tolvan {

ConnectionVerdict JudgeConnection(uint32_t uid, int total, int held_by_uid,
                                  int held_by_others_than_root, int max_total, int max_per_user) {
  if (total >= max_total) return ConnectionVerdict::kPastLimit;
  // Root has no per-user share and does not count against the users' pool.
  if (uid == 0) return ConnectionVerdict::kAdmit;
  if (held_by_uid >= max_per_user) return ConnectionVerdict::kPastShare;
  // With max_total 32, users together may hold 28; with max_total 4 or less, the pool is 0 and no
  // non-root connection is admitted.
  int for_users = max_total > kConnectionsKeptForRoot ? max_total - kConnectionsKeptForRoot : 0;
  if (held_by_others_than_root >= for_users) return ConnectionVerdict::kPastLimit;
  return ConnectionVerdict::kAdmit;
}

}  // namespace tolvan
