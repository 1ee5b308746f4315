/*
 * Decides who may do what. IsAdministrator weighs a peer's credentials against the admin group
 * through AccountGroups. The alert functions trust the `administrator` flag already stored in
 * PipePeer and compare uids.
 */
#include "service/ui/peer_authority.h"

#include <algorithm>

#include "common/pipe_commands.h"

namespace tolvan {

bool PeerAuthority::IsAdministrator(const platform::PeerCredentials& peer) const {
  // Root is an administrator even with no group source or an empty group name.
  if (peer.uid == 0) return true;
  // A uid of -1 means the credentials were never read.
  if (peer.uid == static_cast<uid_t>(-1) || groups_ == nullptr) return false;
  gid_t admins = 0;
  if (admin_group_.empty() || !groups_->GroupId(admin_group_, &admins)) return false;
  std::vector<gid_t> held = groups_->GroupsOf(peer.uid, peer.gid);
  return std::find(held.begin(), held.end(), admins) != held.end();
}

bool CommandNeedsAdministrator(std::string_view command) {
  return command == kCommandSetSetting || command == kCommandRestart || command == kCommandStop ||
         command == kCommandDeleteLog;
}

// kUnknownAlertOwner reaches only administrators, even a peer whose uid is 0xFFFFFFFF.
bool MaySeeAlert(uint32_t owner_uid, const PipePeer& peer) {
  return peer.administrator ||
         (owner_uid != kUnknownAlertOwner && peer.credentials.uid == owner_uid);
}

bool MayAnswerAlert(uint32_t owner_uid, int answer_code, const PipePeer& peer) {
  if (peer.administrator) return true;
  // Visibility is checked first: an answer is never open to someone who could not see the alert.
  if (!MaySeeAlert(owner_uid, peer)) return false;
  // These change the setting document, that is the rules of every user.
  return answer_code != kAlertAcceptRule && answer_code != kAlertAcceptAll &&
         answer_code != kAlertBlockAll;
}

bool MayEndProcess(uint32_t owner_uid, const PipePeer& peer) {
  return MaySeeAlert(owner_uid, peer);
}

}  // namespace tolvan
