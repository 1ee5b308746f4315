/*
 * Drives CUICommand through Execute with in-memory fakes for every injected part, encoding each
 * request and decoding the reply as a client would. Each fake records what it was asked (writes,
 * broadcasts, Respond calls, erase requesters) and has switches that make it fail or throw. Tests
 * can thus check both the reply and what the command did or left untouched. The fixture wires all
 * the fakes plus an audit sink that collects lines, and starts with an administrator peer. Tests
 * then change peer_.administrator and the uid to check access, audit and rate limiting.
 */
#include "service/ui/ui_command.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/workspace.h"
#include "common/workspace_string_list.h"

namespace tolvan {
namespace {

// WriteSetting stores the source and counts the write before returning save_result, so a failing
// save still counts. The access test compares `writes` before and after to show that a refused
// SetSetting never reached it.
class FakeSettings : public CRuleReaderWriter {
 public:
  int ReadSetting(const CWorkspaceAccess& target) override {
    target.CopyFrom(document.GetAccess("Setting"));
    return 0;
  }
  int WriteSetting(const CWorkspaceAccess& source) override {
    document.GetAccess("Setting").CopyFrom(source);
    ++writes;
    return save_result;
  }
  int Reload() override { return 0; }
  CWorkspace document{""};
  int save_result = 0;
  int writes = 0;
};

// Each broadcast is appended by name, so tests can compare the exact sequence that was sent.
class FakeBroadcast : public CUIBroadcastAccess {
 public:
  int UpdateSettingBroadcast() override { return Sent("UpdateSettingBroadcast"); }
  int ServiceStart() override { return Sent("ServiceStart"); }
  int ServiceStop() override { return Sent("ServiceStop"); }
  int ServiceRestart() override { return Sent("ServiceRestart"); }
  int Sent(const char* name) {
    sent.push_back(name);
    return 0;
  }
  std::vector<std::string> sent;
};

class FakeScanner : public ScannerControl {
 public:
  // `running` follows the last restart result, and throw_on_restart drives Execute's exception
  // path.
  int RestartScanner() override {
    if (throw_on_restart) throw std::runtime_error("scanner exploded");
    running = restart_result == 0;
    return restart_result;
  }
  void StopScanner() override { running = false; }
  bool IsScannerRunning() override { return running; }
  bool running = false;
  int restart_result = 0;
  bool throw_on_restart = false;
};

class FakeAlerts : public AlertResponder {
 public:
  // Only alert ID 7 is taken; any other ID is not waiting. A peer whose uid equals refused_uid is
  // refused before the ID is looked at. Every call is recorded, so a test can tell whether Respond
  // was reached at all.
  int Respond(int id, int code, int flags, const PipePeer& answerer) override {
    calls.push_back({id, code, flags});
    if (answerer.credentials.uid == refused_uid) return kAlertAnswerRefused;
    return id == 7 ? 0 : kAlertNotWaiting;
  }
  // No fixture uid equals this default, so answers are not refused unless a test sets it.
  uint32_t refused_uid = 0xFFFFFFFFu;
  // Returns one fixed alert owned by waiting_owner, so tests vary only who owns it and who asks.
  int GetWaitingAlert(CCommandPacket& out, uint32_t* owner_uid) override {
    if (waiting_owner == kNone) return -1;
    out.SetCommand("AlertBroadcast");
    out.SetBasicInt("AlertID", 10007);
    out.GetAttached().SetString("TargetInfo::TargetPath", "/srv/payroll/a.ods");
    *owner_uid = waiting_owner;
    return 0;
  }
  static constexpr uint32_t kNone = 0xFFFFFFFEu;
  uint32_t waiting_owner = kNone;  // the waiting alert's user; kNone: no alert waits
  struct Call {
    int id, code, flags;
  };
  std::vector<Call> calls;
};

class FakeLog : public LogEraser {
 public:
  // The requester is recorded before any failure, so a failed erase still shows it was reached.
  // The reason reaches *error only when the erase fails.
  int EraseLog(const PipePeer& requester, std::string* error) override {
    requesters.push_back(requester.credentials.uid);
    if (!failure.empty()) *error = failure;
    return failure.empty() ? 0 : -1;
  }
  std::vector<uid_t> requesters;
  std::string failure;  // non-empty: the erase fails with this reason
};

class UICommand : public ::testing::Test {
 protected:
  // Both setup calls take command_lock_ before any Execute runs. The audit lambda captures this
  // fixture, whose members it appends to.
  void SetUp() override {
    command_.Init(&settings_, &broadcast_, &scanner_, &alerts_,
                  [this](const std::string& line) { audit_.push_back(line); });
    command_.SetLogEraser(&log_);
    peer_.credentials.uid = 1000;
    peer_.credentials.pid = 4242;
    peer_.program = "/usr/bin/TolvanCtl";
    peer_.administrator = true;  // the machine's owner; the refusals have their own test
  }
  // Runs `request` and parses the reply into `reply_`; the Execute result.
  int Run(CCommandPacket& request) {
    CBuffer in, out;
    request.ToBuffer(in);
    int result = command_.Execute(in, out, peer_);
    if (result == 0) {
      reply_command_ = out.Size() ? "" : "<none>";
      if (reply_.FromBuffer(out) == 0) reply_command_ = reply_.GetCommand();
    }
    return result;
  }
  FakeSettings settings_;
  FakeBroadcast broadcast_;
  FakeScanner scanner_;
  FakeAlerts alerts_;
  FakeLog log_;
  std::vector<std::string> audit_;
  PipePeer peer_;
  CUICommand command_;
  CCommandPacket reply_;
  std::string reply_command_;
};

TEST_F(UICommand, GetStatusReportsTheScannerAndUnknownOrMiscasedNamesGetAnEmptyReply) {
  // The fake's flag is read on each call, so both values are checked through the same command.
  for (bool running : {false, true}) {
    scanner_.running = running;
    CCommandPacket request("GetStatus");
    ASSERT_EQ(Run(request), 0);
    EXPECT_EQ(reply_command_, "Success");
    EXPECT_EQ(reply_.GetAttached().GetInt("Running", -1), running ? 1 : 0);
  }
  // Dispatch matches names exactly, so "getstatus" is as unknown as "Launch". Neither is a
  // changing command, so nothing is audited.
  for (const char* name : {"getstatus", "Launch"}) {
    CCommandPacket request(name);
    ASSERT_EQ(Run(request), 0) << name;
    EXPECT_EQ(reply_command_, "") << name;  // parses as no command: a failure to clients
  }
  EXPECT_TRUE(audit_.empty());
}

TEST_F(UICommand, UndecodableRequestHasNoReply) {
  // Execute returns -1 before it builds any reply.
  CBuffer in, out;
  in.SetText("<not a packet");
  EXPECT_EQ(command_.Execute(in, out, peer_), -1);
}

TEST_F(UICommand, SettingRoundTripBroadcastsUpdateAndReportsSaveFailure) {
  CCommandPacket set("SetSetting");
  // Setting must sit under Attached for SetSetting to find it, and GetSetting returns it under the
  // same path.
  set.GetAttached().GetChild("Setting").GetChild("GlobalOption").SetInt("UnloadProtect", 1);
  ASSERT_EQ(Run(set), 0);
  EXPECT_EQ(reply_command_, "Success");
  EXPECT_EQ(broadcast_.sent, std::vector<std::string>{"UpdateSettingBroadcast"});

  CCommandPacket get("GetSetting");
  ASSERT_EQ(Run(get), 0);
  EXPECT_EQ(reply_.GetAttached().GetChild("Setting").GetChild("GlobalOption").GetInt("UnloadProtect"), 1);

  // Without Attached::Setting an empty Setting is saved (and announced).
  CCommandPacket empty("SetSetting");
  ASSERT_EQ(Run(empty), 0);
  EXPECT_EQ(reply_command_, "Success");
  EXPECT_EQ(settings_.document.GetAccess("Setting").GetChildCount(), 0);

  // With the save failing, the reply is error 2001 and no third broadcast is sent: the count stays
  // at the two from the successful saves.
  settings_.save_result = -1;
  CCommandPacket failing("SetSetting");
  ASSERT_EQ(Run(failing), 0);
  EXPECT_EQ(reply_command_, "Error");
  EXPECT_EQ(reply_.GetBasicInt("ErrorCode", 0), 2001);
  EXPECT_EQ(reply_.GetBasicString("ErrorInfo", ""), "CannotSaveSetting");
  EXPECT_EQ(broadcast_.sent.size(), 2u);
}

TEST_F(UICommand, RestartStopAndAFailingCommandKeepTheChannelAnswering) {
  CCommandPacket restart("Restart");
  ASSERT_EQ(Run(restart), 0);
  EXPECT_EQ(reply_command_, "Success");
  // A start that reports -1 gives error 3000. One that throws gives the generic failure from
  // Execute's catch, and the next command (Stop) is still answered.
  scanner_.restart_result = -1;
  ASSERT_EQ(Run(restart), 0);
  EXPECT_EQ(reply_.GetBasicInt("ErrorCode", 0), 3000);
  EXPECT_EQ(reply_.GetBasicString("ErrorInfo", ""), "CannotStart");
  scanner_.throw_on_restart = true;
  ASSERT_EQ(Run(restart), 0);
  EXPECT_EQ(reply_command_, "Error");
  EXPECT_EQ(reply_.GetBasicInt("ErrorCode", 0), kErrorCommandFailed);
  scanner_.running = true;
  CCommandPacket stop("Stop");
  ASSERT_EQ(Run(stop), 0);
  EXPECT_EQ(reply_command_, "Success");
  EXPECT_FALSE(scanner_.running);
  // Every changing command is recorded with its sender.
  ASSERT_GE(audit_.size(), 4u);
  EXPECT_EQ(audit_[0], "command Restart from uid 1000, pid 4242, program /usr/bin/TolvanCtl");
}

TEST_F(UICommand, AlertResponseChecksTheAnswerThenTheAlert) {
  // Each case gives the ID, the answer text and the options. It expects an error code (1000 for an
  // alert not taken, 4000 for an unknown answer) and the code and flags Respond should get.
  // Answers and options match in any letter case, an unknown option leaves the flags at 0, and an
  // unknown or empty answer never reaches Respond.
  struct Case {
    int id;
    const char* answer;
    std::vector<std::string> options;
    int error;  // 0: Success
    int code;   // passed on when the answer is known
    int flags;
  } cases[] = {
      {7, "alert_block_all", {}, 0, 2200, 0},
      {7, "ALERT_TEMPORARY_ACCEPT_FILE", {"alert_flag_terminate_process"}, 0, 1000, 1},
      {7, "ALERT_ACCEPT_RULE", {"OTHER"}, 0, 1100, 0},
      {99, "ALERT_TEMPORARY_BLOCK_RULE", {}, 1000, 2010, 0},
      {99, "NOPE", {}, 4000, -1, 0},
      {7, "", {}, 4000, -1, 0},
  };
  for (const Case& c : cases) {
    // Calls are cleared for each case, so a case that never reaches Respond shows an empty list.
    alerts_.calls.clear();
    CCommandPacket request("AlertResponse");
    request.SetBasicInt("AlertID", c.id);
    request.SetBasicString("AlertResponse", c.answer);
    CWorkspaceStringList options(request.GetAttached(), "AlertOption");
    for (const std::string& o : c.options) options.Add(o);
    ASSERT_EQ(Run(request), 0) << c.answer;
    if (c.error == 0) {
      EXPECT_EQ(reply_command_, "Success") << c.answer;
    } else {
      EXPECT_EQ(reply_.GetBasicInt("ErrorCode", 0), c.error) << c.answer;
    }
    if (c.code < 0) {
      EXPECT_TRUE(alerts_.calls.empty()) << c.answer;
    } else {
      ASSERT_EQ(alerts_.calls.size(), 1u) << c.answer;
      EXPECT_EQ(alerts_.calls[0].code, c.code) << c.answer;
      EXPECT_EQ(alerts_.calls[0].flags, c.flags) << c.answer;
    }
  }
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Who may run which command: administrators everything, other local users only what
// changes nothing. A refused command gets an error reply (the clients' "access refused"),
// changes nothing, and is logged once per uid and reason per interval.
TEST_F(UICommand, CommandsThatChangeProtectionAreServedToAdministratorsOnly) {
  // Reads are served to everyone, while the four changing commands are refused to
  // non-administrators.
  struct Case {
    const char* command;
    bool administrator;
    bool served;
  } cases[] = {
      {"GetStatus", true, true},   {"GetStatus", false, true},
      {"GetSetting", true, true},  {"GetSetting", false, true},
      {"SetSetting", true, true},  {"SetSetting", false, false},
      {"Restart", true, true},     {"Restart", false, false},
      {"Stop", true, true},        {"Stop", false, false},
      {"DeleteLog", true, true},   {"DeleteLog", false, false},
  };
  for (const Case& c : cases) {
    peer_.administrator = c.administrator;
    // The scanner is set running and the counts are taken before each case. A refused case thereby
    // shows that it stopped nothing, saved nothing, broadcast nothing and erased nothing.
    scanner_.running = true;
    int writes = settings_.writes;
    size_t broadcasts = broadcast_.sent.size();
    size_t erases = log_.requesters.size();
    CCommandPacket request(c.command);
    ASSERT_EQ(Run(request), 0) << c.command;
    std::string what = std::string(c.command) + (c.administrator ? " by admin" : " by user");
    if (c.served) {
      EXPECT_EQ(reply_command_, "Success") << what;
    } else {
      EXPECT_EQ(reply_command_, "Error") << what;
      EXPECT_EQ(reply_.GetBasicInt("ErrorCode", 0), kErrorAccessDenied) << what;
      EXPECT_EQ(reply_.GetBasicString("ErrorInfo", ""), "AccessDenied") << what;
      EXPECT_TRUE(scanner_.running) << what;
      EXPECT_EQ(settings_.writes, writes) << what;
      EXPECT_EQ(broadcast_.sent.size(), broadcasts) << what;
      EXPECT_EQ(log_.requesters.size(), erases) << what;
    }
  }
  // Four refusals, four reasons: four lines; a repeat within the interval adds none.
  size_t refusals = 0;
  // Refusal lines start with "refused command". Administrators' change lines start with "command"
  // and are not counted.
  for (const std::string& line : audit_) refusals += line.rfind("refused command", 0) == 0;
  EXPECT_EQ(refusals, 4u);
  peer_.administrator = false;
  // These two hundred repeats have reasons already logged for the same uid within the interval, so
  // the limiter holds every one back.
  for (int i = 0; i < 100; ++i) {
    CCommandPacket stop("Stop");
    ASSERT_EQ(Run(stop), 0);
  }
  for (int i = 0; i < 100; ++i) {
    CCommandPacket erase("DeleteLog");
    ASSERT_EQ(Run(erase), 0);
  }
  refusals = 0;
  for (const std::string& line : audit_) refusals += line.rfind("refused command", 0) == 0;
  EXPECT_EQ(refusals, 4u);
  // Only the administrator's DeleteLog case reached the eraser.
  EXPECT_TRUE(log_.requesters.size() == 1u) << "only the administrator's DeleteLog ran";
  EXPECT_NE(audit_.back().find("uid 1000"), std::string::npos) << audit_.back();
}

// DeleteLog empties the log through the log writer, is audited with its sender, and a
// failure says why in the reply.
TEST_F(UICommand, DeleteLogIsAuditedAndAFailureCarriesItsReason) {
  CCommandPacket erase("DeleteLog");
  ASSERT_EQ(Run(erase), 0);
  EXPECT_EQ(reply_command_, "Success");
  EXPECT_EQ(log_.requesters, std::vector<uid_t>{1000});
  ASSERT_EQ(audit_.size(), 1u);
  EXPECT_EQ(audit_[0], "command DeleteLog from uid 1000, pid 4242, program /usr/bin/TolvanCtl");

  // The reason set here must come back unchanged in ErrorDetail and in the audit's failure line.
  log_.failure = "cannot delete /var/lib/Orvantis/Tolvan/TolvanLog.log.2: Read-only file system";
  ASSERT_EQ(Run(erase), 0);
  EXPECT_EQ(reply_command_, "Error");
  EXPECT_EQ(reply_.GetBasicInt("ErrorCode", 0), 6000);
  EXPECT_EQ(reply_.GetBasicString("ErrorInfo", ""), "CannotDeleteLog");
  EXPECT_EQ(reply_.GetBasicString("ErrorDetail", ""), log_.failure);
  EXPECT_EQ(audit_.back(), "command DeleteLog failed: " + log_.failure);

  // Init gets a null audit sink and SetLogEraser is never called. log_ therefore stays null, so
  // DeleteLog fails with 6000 and nothing is audited.
  CUICommand without_log;  // a service that keeps no log
  without_log.Init(&settings_, &broadcast_, &scanner_, &alerts_, nullptr);
  CBuffer in, out;
  erase.ToBuffer(in);
  ASSERT_EQ(without_log.Execute(in, out, peer_), 0);
  ASSERT_EQ(reply_.FromBuffer(out), 0);
  EXPECT_EQ(reply_.GetBasicInt("ErrorCode", 0), 6000);
}

TEST_F(UICommand, ARefusedAnswerIsAnAnswerNotTakenAndIsLoggedWithThePeer) {
  // The peer's uid 1000 is the refused one. The reply looks the same as one for an unknown alert
  // (1000, IllegalAlertID); only the audit line, which starts with "refused command", tells the
  // two apart.
  alerts_.refused_uid = 1000;
  peer_.administrator = false;
  CCommandPacket request("AlertResponse");
  request.SetBasicInt("AlertID", 7);
  request.SetBasicString("AlertResponse", "ALERT_ACCEPT_ALL");
  ASSERT_EQ(Run(request), 0);
  EXPECT_EQ(reply_.GetBasicInt("ErrorCode", 0), 1000);
  EXPECT_EQ(reply_.GetBasicString("ErrorInfo", ""), "IllegalAlertID");
  ASSERT_FALSE(audit_.empty());
  EXPECT_EQ(audit_.back().rfind("refused command AlertResponse from uid 1000, pid 4242", 0), 0u)
      << audit_.back();
}

TEST_F(UICommand, GetAlertsShowsTheWaitingQuestionToItsUserAndAdministratorsOnly) {
  // Each case sets who owns the waiting alert and who asks. When nothing waits, or when the alert
  // is another user's, the reply is still Success, with Waiting 0 and no alert fields.
  struct Case {
    const char* what;
    uint32_t waiting_owner;
    uid_t peer;
    bool administrator;
    bool shown;
  } cases[] = {
      {"nothing waits", FakeAlerts::kNone, 0, true, false},
      {"an administrator sees any question", 2000, 1000, true, true},
      {"the asking user sees it", 1000, 1000, false, true},
      {"another user's question is not shown", 2000, 1000, false, false},
  };
  for (const Case& c : cases) {
    alerts_.waiting_owner = c.waiting_owner;
    peer_.credentials.uid = c.peer;
    peer_.administrator = c.administrator;
    CCommandPacket request("GetAlerts");
    ASSERT_EQ(Run(request), 0) << c.what;
    EXPECT_EQ(reply_command_, "Success") << c.what;
    EXPECT_EQ(reply_.GetAttached().GetInt("Waiting", -1), c.shown ? 1 : 0) << c.what;
    EXPECT_EQ(reply_.GetAttached().GetString("TargetInfo::TargetPath"),
              c.shown ? "/srv/payroll/a.ods" : "") << c.what;
    if (c.shown) {
      EXPECT_EQ(reply_.GetBasicInt("AlertID", 0), 10007) << c.what;
    }
  }
  EXPECT_TRUE(audit_.empty()) << "reading is neither audited as a change nor refused";
}

}  // namespace
}  // namespace tolvan
