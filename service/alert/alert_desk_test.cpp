/*
 * Exercises the alert desk (CUIAlert) against a fake broadcast channel. Only one access holds the
 * slot at a time. A posted alert keeps its ID each time it is sent again, until it is answered.
 * Respond takes only the first answer to the ID currently posted. The fixture builds subjects and
 * a Post helper that takes the slot and alerts. The tests also cover ID wraparound, the answer
 * cache that repeats accept-for-rule answers, waits ended by another thread or by stopping, and
 * which peer may answer an alert for a given owner uid.
 */
#include "service/alert/alert_desk.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/pipe_commands.h"
#include "service/alert/alert_access.h"
#include "service/alert/alert_test_fakes.h"

namespace tolvan {
namespace {

// Each test gets a fresh channel and desk, which is why the first post in a test can expect
// kFirstAlertId.
class AlertDesk : public ::testing::Test {
 protected:
  // The pid and user are fixed. Target, program and rule name are parameters because the cache
  // tests vary them one at a time.
  AlertSubject Subject(std::string_view target = "/srv/docs/a.txt",
                       std::string_view program = "/usr/bin/editor",
                       std::string_view rule = "Docs") {
    AlertSubject subject;
    subject.target_path = target;
    subject.program_path = program;
    subject.pid = 4321;
    subject.user = "alice";
    subject.rule_name = rule;
    return subject;
  }
  // Takes the slot and posts one alert; returns its ID.
  int Post(const AlertSubject& subject) {
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. A failed step still returns the current ID and is reported by these checks.
    EXPECT_EQ(desk_.Acquire(), 0);
    EXPECT_EQ(desk_.Alert(subject), 0);
    return desk_.CurrentAlertId();
  }

  FakeAlertChannel channel_;
  // channel_ is declared first, so it is built before the desk that sends through it and destroyed
  // after it.
  CUIAlert desk_{&channel_};
};

// Leaving the inner scope destroys both accesses, and the third acquire shows that this gives the
// slot back.
TEST_F(AlertDesk, OneAlertAtATimeAndTheSlotComesBackWithTheAccess) {
  {
    CUIAlertAccess first(&desk_);
    CUIAlertAccess second(&desk_);
    EXPECT_EQ(first.Acquire(), 0);
    // The second access is refused because the first holds the slot; its Alert and GetAnswer then
    // show what an access without the slot gets.
    EXPECT_EQ(second.Acquire(), -1);
    EXPECT_EQ(second.Alert(Subject()), -1) << "an access without the slot posts nothing";
    EXPECT_EQ(second.GetAnswer(), kNoAlertAnswer);
  }
  CUIAlertAccess third(&desk_);
  EXPECT_EQ(third.Acquire(), 0);
}

// The rule copy must live as long as the subject, since subject.rule points at it.
TEST_F(AlertDesk, PostsTheSubjectAndOnlyThePartsOfTheRuleAUserSees) {
  std::shared_ptr<const JudgeRule> rule = MakeAlertRule({});
  CProtectRule copy = rule->RuleCopy();
  AlertSubject subject = Subject();
  subject.rule = &copy;
  int id = Post(subject);
  EXPECT_EQ(id, kFirstAlertId);
  // A second Alert while the first is unanswered sends a further packet, and the checks below
  // require it to carry the same ID.
  ASSERT_EQ(desk_.Alert(subject), 0) << "posted again while unanswered";
  ASSERT_EQ(channel_.SentCount(), 2u);

  CCommandPacket packet, again;
  channel_.Sent(0, packet);
  channel_.Sent(1, again);
  EXPECT_EQ(packet.GetCommand(), "AlertBroadcast");
  EXPECT_EQ(packet.GetBasicInt(kKeyAlertId, 0), id);
  EXPECT_EQ(again.GetBasicInt(kKeyAlertId, 0), id) << "the same alert keeps its ID";
  const CWorkspaceAccess& attached = packet.GetAttached();
  EXPECT_EQ(attached.GetString(kKeyAlertTargetPath), "/srv/docs/a.txt");
  EXPECT_EQ(attached.GetString(kKeyAlertProcessPath), "/usr/bin/editor");
  EXPECT_EQ(attached.GetInt(kKeyAlertProcessPid), 4321);
  EXPECT_EQ(attached.GetString(kKeyAlertProcessUser), "alice");
  // The attached rule node is read back as a rule. Name, title, info and event type come through,
  // but the path list that MakeAlertRule gave the rule does not.
  CProtectRule shown(attached.GetChild(kNodeAlertRule));
  EXPECT_EQ(GetRuleText(shown, layout::kName), "Docs");
  EXPECT_EQ(GetRuleText(shown, layout::kTitle), "Documents");
  EXPECT_EQ(GetRuleText(shown, layout::kInfo), "Office files");
  EXPECT_EQ(GetRuleText(shown, layout::kEventType), "FileAccess");
  EXPECT_TRUE(GetRuleListItems(shown, layout::kProtectPathList).empty())
      << "the protection lists stay in the service";
}

// With zero listeners Alert fails and sends nothing. With a listener but a failing send it fails
// too, and the ID it would have used cannot be answered.
TEST_F(AlertDesk, NothingIsPostedWithoutAListenerOrWhenTheSendFails) {
  ASSERT_EQ(desk_.Acquire(), 0);
  channel_.listeners = 0;
  EXPECT_EQ(desk_.Alert(Subject()), -1);
  EXPECT_EQ(channel_.SentCount(), 0u);
  channel_.listeners = 1;
  channel_.send_result = -1;
  EXPECT_EQ(desk_.Alert(Subject()), -1);
  EXPECT_EQ(desk_.Respond(desk_.CurrentAlertId(), kAlertAcceptAll, 0), -1)
      << "an alert that did not go out cannot be answered";
}

TEST_F(AlertDesk, OnlyThePostedUnansweredAlertTakesAnAnswer) {
  // Before anything is posted, nothing can be answered.
  EXPECT_EQ(desk_.Respond(kFirstAlertId, kAlertAcceptAll, 0), -1);
  ASSERT_EQ(desk_.Acquire(), 0);
  EXPECT_EQ(desk_.Respond(kFirstAlertId, kAlertAcceptAll, 0), -1) << "slot taken, not posted";
  ASSERT_EQ(desk_.Alert(Subject()), 0);
  int id = desk_.CurrentAlertId();

  // All cases answer the same posted alert in order. Only the third is taken, so the fourth is
  // refused because an answer is already held, and id + 1 is refused because it is not yet posted.
  struct Case {
    const char* what;
    int id;
    int code;
    int result;
  } cases[] = {
      {"unknown ID", id + 5, kAlertBlockAll, -1},
      {"earlier ID", id - 1, kAlertBlockAll, -1},
      {"the posted alert", id, kAlertTemporaryAcceptRule, 0},
      {"the same alert again", id, kAlertBlockAll, -1},
      {"the next ID before it is posted", id + 1, kAlertBlockAll, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desk_.Respond(c.id, c.code, kAlertFlagTerminate), c.result) << c.what;
  }
  // Refused responses leave both the answer and the terminate flag of the accepted one untouched.
  EXPECT_EQ(desk_.GetAnswer(), kAlertTemporaryAcceptRule) << "the first answer stays";
  EXPECT_EQ(desk_.GetFlags(), kAlertFlagTerminate);
  // A zero timeout still returns true because an answer is already present.
  EXPECT_TRUE(desk_.WaitAnswer(std::chrono::milliseconds(0)));
  // Alert after an answer returns 0 without sending.
  EXPECT_EQ(desk_.Alert(Subject()), 0);
  EXPECT_EQ(channel_.SentCount(), 1u) << "an answered alert is never posted again";
  // Releasing after an answered alert advances the ID by exactly one.
  desk_.Release();
  EXPECT_EQ(desk_.CurrentAlertId(), id + 1);
}

TEST_F(AlertDesk, AnAlertGivenUpTakesItsIdSoALateAnswerCannotHitTheNext) {
  int first = Post(Subject());
  // Releasing a posted but unanswered alert uses up its ID. The next Post therefore gets a new
  // one, and the late answer to first is refused.
  desk_.Release();  // the program ended, nobody answered
  int second = Post(Subject("/srv/docs/b.txt", "/usr/bin/other"));
  EXPECT_NE(second, first);
  EXPECT_EQ(desk_.Respond(first, kAlertAcceptAll, 0), -1);
  EXPECT_EQ(desk_.GetAnswer(), kNoAlertAnswer);
  desk_.Release();
  // A slot released without a post keeps the ID.
  ASSERT_EQ(desk_.Acquire(), 0);
  desk_.Release();
  EXPECT_EQ(desk_.CurrentAlertId(), second + 1);
}

TEST_F(AlertDesk, IdsRunTo32767ThenStartAgainAt10000) {
  int answered = 0;
  int last = 0;
  // The loop posts one more alert than the ID range holds. Iteration n == kLastAlertId -
  // kFirstAlertId gets kLastAlertId, and the final iteration wraps to kFirstAlertId. With the
  // bounds in the test name, iteration 22767 gets 32767 and iteration 22768 gets 10000.
  for (int n = 0; n < kLastAlertId - kFirstAlertId + 2; ++n) {
    int id = Post(Subject());
    if (n == kLastAlertId - kFirstAlertId) {
      EXPECT_EQ(id, kLastAlertId);
    }
    // Every alert is answered before release, so each release advances the ID.
    ASSERT_EQ(desk_.Respond(id, kAlertTemporaryAcceptFile, 0), 0);
    desk_.Release();
    last = id;
    ++answered;
  }
  EXPECT_EQ(last, kFirstAlertId) << answered << " answers";
}

TEST_F(AlertDesk, AcceptForTheRuleIsRepeatedForTheSameObjectProgramAndRuleOnly) {
  int id = Post(Subject());
  // Accept-for-rule with terminate is stored in the cache, but only the code is stored, as the
  // flags check below shows.
  ASSERT_EQ(desk_.Respond(id, kAlertAcceptRule, kAlertFlagTerminate), 0);
  desk_.Release();
  ASSERT_EQ(channel_.SentCount(), 1u);

  // Letter case aside, the same object and program for the same rule: answered at once.
  Post(Subject("/SRV/docs/A.TXT", "/USR/bin/editor", "Docs"));
  // Post still acquires and alerts, but Alert answers from the cache: no packet goes out and
  // GetAnswer already holds the cached code.
  EXPECT_EQ(channel_.SentCount(), 1u);
  EXPECT_EQ(desk_.GetAnswer(), kAlertAcceptRule);
  EXPECT_EQ(desk_.GetFlags(), 0) << "ending a program is never repeated";
  desk_.Release();

  // Each subject differs from the cached one in exactly one of rule, program or target. Each must
  // therefore be sent and left without an answer.
  struct Case {
    const char* what;
    AlertSubject subject;
  } asked[] = {
      {"another rule", Subject("/srv/docs/a.txt", "/usr/bin/editor", "Mail")},
      {"another program", Subject("/srv/docs/a.txt", "/usr/bin/other", "Docs")},
      {"another object", Subject("/srv/docs/b.txt", "/usr/bin/editor", "Docs")},
  };
  size_t sent = channel_.SentCount();
  for (const Case& c : asked) {
    Post(c.subject);
    EXPECT_EQ(channel_.SentCount(), ++sent) << c.what;
    EXPECT_EQ(desk_.GetAnswer(), kNoAlertAnswer) << c.what;
    desk_.Release();
  }
  // ClearCache drops every remembered answer, so the original subject is sent again.
  desk_.ClearCache();
  Post(Subject());
  EXPECT_EQ(channel_.SentCount(), ++sent) << "after a scanner start the user is asked again";
}

// Twenty-one entries go into a cache that keeps twenty, so the oldest (n = 0) is dropped. n = 1
// and the newest, n = 20, are still found. FindAlertCache returns 1 on a hit, filling code, and -1
// on a miss.
TEST_F(AlertDesk, TheCacheKeepsTheLatestTwentyAnswers) {
  for (int n = 0; n < 21; ++n) {
    std::string target = "/srv/docs/" + std::to_string(n);
    desk_.AddAlertCache(target, "/usr/bin/editor", "Docs", kAlertAcceptRule, 0);
  }
  int code = 0, flags = 0;
  EXPECT_EQ(desk_.FindAlertCache("/srv/docs/0", "/usr/bin/editor", "Docs", &code, &flags), -1);
  EXPECT_EQ(desk_.FindAlertCache("/srv/docs/1", "/usr/bin/editor", "Docs", &code, &flags), 1);
  EXPECT_EQ(desk_.FindAlertCache("/srv/docs/20", "/usr/bin/editor", "Docs", &code, &flags), 1);
  EXPECT_EQ(code, kAlertAcceptRule);
}

TEST_F(AlertDesk, AWaitEndsWithTheAnswerFromAnotherThreadOrWhenTheDeskStops) {
  int id = Post(Subject());
  // Respond on another thread must wake WaitAnswer well before its ten-second limit.
  std::thread answer([&] { desk_.Respond(id, kAlertBlockAll, 0); });
  EXPECT_TRUE(desk_.WaitAnswer(std::chrono::seconds(10)));
  answer.join();
  desk_.Release();

  Post(Subject());
  // Once stopping is set, WaitAnswer returns false at once instead of waiting; the check below
  // bounds it at five seconds.
  desk_.SetStopping(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(desk_.WaitAnswer(std::chrono::seconds(10)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  desk_.Release();
  desk_.SetStopping(false);
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Only the uid and the administrator bit are set, the two things the answer checks vary.
PipePeer Answerer(uint32_t uid, bool administrator) {
  PipePeer peer;
  peer.credentials.uid = uid;
  peer.administrator = administrator;
  return peer;
}

// An alert goes to whom it concerns, and only they may answer it: a refused answer changes
// nothing, so the rightful answer still counts.
TEST_F(AlertDesk, AnAlertIsSentForItsProgramsUserAndAnsweredByThemOrAnAdministrator) {
  // Each case posts for owner uid 1002. Another user is refused. The owner is refused an
  // accept-all but may block temporarily and end the program. An administrator may do both. After
  // a refusal, the owner's own temporary accept must still be taken.
  struct Case {
    const char* what;
    PipePeer answerer;
    int code;
    int flags;
    int result;
    int kept_flags;
  } cases[] = {
      {"another user", Answerer(1003, false), kAlertTemporaryAcceptFile, kAlertFlagTerminate,
       kAlertAnswerRefused, 0},
      {"the user, rule change", Answerer(1002, false), kAlertAcceptAll, 0, kAlertAnswerRefused, 0},
      {"the user, terminate", Answerer(1002, false), kAlertTemporaryBlockFile,
       kAlertFlagTerminate, 0, kAlertFlagTerminate},
      {"an administrator", Answerer(1000, true), kAlertAcceptAll, kAlertFlagTerminate, 0,
       kAlertFlagTerminate},
  };
  for (const Case& c : cases) {
    AlertSubject subject = Subject();
    subject.owner_uid = 1002;
    int id = Post(subject);
    // Listeners were counted, and the packet sent, for the program's owner uid.
    EXPECT_EQ(channel_.owners.back(), 1002u) << c.what;
    EXPECT_EQ(channel_.counted_for.back(), 1002u) << c.what;
    EXPECT_EQ(desk_.Respond(id, c.code, c.flags, c.answerer), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(desk_.GetAnswer(), c.code) << c.what;
      EXPECT_EQ(desk_.GetFlags(), c.kept_flags) << c.what;
    } else {
      EXPECT_EQ(desk_.GetAnswer(), kNoAlertAnswer) << c.what;
      EXPECT_EQ(desk_.Respond(id, kAlertTemporaryAcceptFile, 0, Answerer(1002, false)), 0)
          << c.what << ": the rightful answer is still taken";
    }
    desk_.Release();
  }
}

// A subject without owner_uid is sent for kUnknownAlertOwner. A non-administrator peer with that
// uid is refused, while an administrator may answer.
TEST_F(AlertDesk, AnAlertForAProgramWhoseUserIsUnknownIsForAdministratorsOnly) {
  AlertSubject subject = Subject();
  int id = Post(subject);
  EXPECT_EQ(channel_.owners.back(), kUnknownAlertOwner);
  EXPECT_EQ(desk_.Respond(id, kAlertTemporaryAcceptFile, 0, Answerer(kUnknownAlertOwner, false)),
            kAlertAnswerRefused);
  EXPECT_EQ(desk_.Respond(id, kAlertTemporaryAcceptFile, 0, Answerer(0, true)), 0);
  desk_.Release();
}

}  // namespace
}  // namespace tolvan
