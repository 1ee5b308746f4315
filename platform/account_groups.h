// Group membership of local accounts, as the account database (NSS) tells it. The service
// asks it who belongs to its administrators' group: a peer's primary group comes from the
// socket (SO_PEERCRED), its supplementary groups from the account of its uid, so a user
// taken out of the group loses the right at their next connection.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tolvan::platform {

class AccountGroups {
 public:
  virtual ~AccountGroups() = default;
  // The gid of group `name`; false when the database has no such group.
  virtual bool GroupId(const std::string& name, gid_t* gid) = 0;
  // `primary` and the supplementary groups of the account `uid` (only `primary` when the
  // account is unknown).
  virtual std::vector<gid_t> GroupsOf(uid_t uid, gid_t primary) = 0;
};

// The machine's own account database.
class SystemAccountGroups : public AccountGroups {
 public:
  bool GroupId(const std::string& name, gid_t* gid) override;
  std::vector<gid_t> GroupsOf(uid_t uid, gid_t primary) override;
};

}  // namespace tolvan::platform
