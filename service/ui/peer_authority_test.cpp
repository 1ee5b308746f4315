/*
 * Checks the rights table with a FakeAccountGroups and hand-made peers. The first test covers
 * root, supplementary and primary-group membership, other group names, unknown or empty groups and
 * unread credentials. The second pins the exact command names that need an administrator. The
 * third checks, per owner and peer, who sees an alert, which answers they may give and whether the
 * program may be ended.
 */
#include "service/ui/peer_authority.h"

#include <gtest/gtest.h>

#include "common/pipe_commands.h"
#include "platform/account_groups_fake.h"

namespace tolvan {
namespace {

// The primary gid is set equal to the uid, and `administrator` is set directly, so the alert tests
// never go through IsAdministrator.
PipePeer Peer(uint32_t uid, bool administrator) {
  PipePeer peer;
  peer.credentials.uid = uid;
  peer.credentials.gid = uid;
  peer.administrator = administrator;
  return peer;
}

TEST(PeerAuthority, AdministratorsAreRootAndTheMembersOfTheAdminGroup) {
  platform::FakeAccountGroups groups;
  // Group "sudo" has gid 27 and "wheel" gid 10. `members` maps a uid to the groups it holds, which
  // uid 1002 lacks. Its admin status comes from the primary gid 27 alone.
  groups.groups = {{"sudo", 27}, {"wheel", 10}};
  groups.members = {{1000, {27, 100}}, {1001, {100}}, {1003, {10}}};
  struct Case {
    const char* group;
    uid_t uid;
    gid_t primary;
    bool admin;
  } cases[] = {
      {"sudo", 0, 0, true},          // root, whatever its groups
      {"sudo", 1000, 1000, true},    // supplementary member
      {"sudo", 1001, 1001, false},   // in other groups only
      {"sudo", 1002, 27, true},      // the socket's primary gid is the group
      {"sudo", 1003, 1003, false},   // a member of wheel, not sudo
      {"wheel", 1003, 1003, true},   // the switch names another group
      {"wheel", 1000, 1000, false},
      {"nosuch", 1000, 1000, false},  // a group that does not exist makes nobody admin
      {"nosuch", 0, 0, true},
      {"", 1000, 1000, false},
      {"sudo", static_cast<uid_t>(-1), 27, false},  // credentials never read
  };
  // A new authority is built for each case, so each case's group name is looked up on its own.
  for (const Case& c : cases) {
    PeerAuthority authority(&groups, c.group);
    platform::PeerCredentials peer;
    peer.uid = c.uid;
    peer.gid = c.primary;
    EXPECT_EQ(authority.IsAdministrator(peer), c.admin) << c.group << " uid " << c.uid;
  }
}

TEST(PeerAuthority, OnlyCommandsThatChangeProtectionOrEmptyTheLogNeedAnAdministrator) {
  for (const char* command : {"SetSetting", "Restart", "Stop", "DeleteLog"})
    EXPECT_TRUE(CommandNeedsAdministrator(command)) << command;
  // The names compare exactly: "stop" and "deletelog" in lower case are open to everyone.
  for (const char* command : {"GetStatus", "GetSetting", "AlertResponse", "stop", "deletelog", "", "Launch"})
    EXPECT_FALSE(CommandNeedsAdministrator(command)) << command;
}

TEST(PeerAuthority, AnAlertConcernsItsProgramsUserAndTheAdministrators) {
  const int temporary = kAlertTemporaryAcceptFile;
  struct Case {
    uint32_t owner;
    PipePeer peer;
    int answer;
    bool see, may_answer, may_end;
  } cases[] = {
      {1002, Peer(1002, false), temporary, true, true, true},              // the program's user
      {1002, Peer(1002, false), kAlertTemporaryBlockRule, true, true, true},
      {1002, Peer(1002, false), kAlertAcceptRule, true, false, true},      // changes the rules
      {1002, Peer(1002, false), kAlertAcceptAll, true, false, true},
      {1002, Peer(1002, false), kAlertBlockAll, true, false, true},
      {1002, Peer(1003, false), temporary, false, false, false},           // another user
      {0, Peer(1002, false), temporary, false, false, false},              // root's program
      {0, Peer(1000, true), kAlertAcceptAll, true, true, true},            // an administrator
      {1002, Peer(0, true), kAlertBlockAll, true, true, true},
      {kUnknownAlertOwner, Peer(0xFFFFFFFFu, false), temporary, false, false, false},
      {kUnknownAlertOwner, Peer(1000, true), temporary, true, true, true},
  };
  // Every case checks all three rights. A user's own alert may always be seen and ended, but
  // answers that change the rules for everyone are refused to non-administrators.
  for (const Case& c : cases) {
    std::string what = "owner " + std::to_string(c.owner) + " peer " +
                       std::to_string(c.peer.credentials.uid) + " answer " + std::to_string(c.answer);
    EXPECT_EQ(MaySeeAlert(c.owner, c.peer), c.see) << what;
    EXPECT_EQ(MayAnswerAlert(c.owner, c.answer, c.peer), c.may_answer) << what;
    EXPECT_EQ(MayEndProcess(c.owner, c.peer), c.may_end) << what;
  }
}

}  // namespace
}  // namespace tolvan
