// PeerAuthority: who may do what over the service's channels. On a machine with several
// accounts the sockets are open to every local user, so every request is weighed by who
// sent it (the peer's credentials, taken by the kernel when the connection was made):
// - administrators are root and the members of one group (default "sudo", the group of the
//   machine's owners on Debian); membership is read from the account database each time a
//   peer connects;
// - only administrators may change protection: SetSetting, Restart, Stop; and only they may
//   empty the event log (DeleteLog), the record of what protection decided;
// - an alert concerns the user whose program waits: it reaches that user's interfaces and
//   the administrators', and is answered by that user or an administrator; an answer that
//   changes the rules for everyone (accept for the rule, exclusion list, black list) is an
//   administrator's; the program is ended only for an answerer who could end it anyway
//   (same uid, or an administrator).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/account_groups.h"
#include "service/ui/pipe_server.h"

namespace tolvan {

inline constexpr std::string_view kDefaultAdminGroup = "sudo";
// The owner of an alert whose program's user could not be read: only administrators.
inline constexpr uint32_t kUnknownAlertOwner = 0xFFFFFFFFu;

class PeerAuthority {
 public:
  // `groups` must outlive the authority.
  PeerAuthority(platform::AccountGroups* groups, std::string admin_group)
      : groups_(groups), admin_group_(std::move(admin_group)) {}

  // Root, or a member of the admin group (the socket's primary gid or a supplementary
  // group of the account). Safe from any thread.
  bool IsAdministrator(const platform::PeerCredentials& peer) const;
  const std::string& AdminGroup() const { return admin_group_; }

 private:
  platform::AccountGroups* groups_;
  std::string admin_group_;
};

// SetSetting, Restart, Stop and DeleteLog; every other command is open to all local users.
bool CommandNeedsAdministrator(std::string_view command);

// An alert for a program run by `owner_uid` reaches `peer`.
bool MaySeeAlert(uint32_t owner_uid, const PipePeer& peer);
// `peer` may give `answer_code` to an alert for a program run by `owner_uid`.
bool MayAnswerAlert(uint32_t owner_uid, int answer_code, const PipePeer& peer);
// `peer` could end a program run by `owner_uid` themselves.
bool MayEndProcess(uint32_t owner_uid, const PipePeer& peer);

}  // namespace tolvan
