// TolvanCtl: the service's client for a terminal, a script or a machine without a desktop.
// It speaks to the person at the terminal: every failure says in English what was tried
// (which socket), why it failed and what to run next, and quotes the service's own text
// after it where that text says something.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/command_packet.h"
#include "common/pipe_commands.h"
#include "common/pipe_protocol.h"
#include "common/program_version.h"
#include "common/protect_rule.h"
#include "common/setting_checker.h"
#include "common/workspace_node.h"
#include "common/workspace.h"
#include "platform/atomic_file.h"
#include "platform/file_facts.h"
#include "platform/folders.h"
#include "platform/local_socket.h"
#include "tray/client/command_pipe.h"
#include "tray/client/service_manager.h"

using namespace tolvan;

namespace {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;        // the service refused, is absent, or a file failed
constexpr int kExitUsage = 2;
constexpr int kExitNotProtecting = 3;  // status: the service answers, the scanner is stopped

// The text printed by --help. check-setting does not use the exit constants above; its code comes
// from SettingCheckResult::ExitCode.
constexpr const char* kUsage =
    "usage: TolvanCtl COMMAND [ARGUMENTS]\n"
    "\n"
    "Talks to the Tolvan protection service (TolvanService).\n"
    "\n"
    "commands:\n"
    "  status               is the service running and protecting?\n"
    "  get-setting [FILE]   writes the service's setting document to FILE (or standard output)\n"
    "  check-setting FILE   checks a setting document without the service: XML errors, keys\n"
    "                       in the wrong place, rules that protect nothing (docs/rules.md);\n"
    "                       exit 0 clean, 1 warnings, 2 errors\n"
    "  set-setting FILE [--force]\n"
    "                       checks FILE, then replaces the service's setting by it and\n"
    "                       restarts protection; a FILE with errors is refused unless --force\n"
    "  restart              (re)starts protection with the saved setting\n"
    "  stop                 stops protection; the service keeps running\n"
    "  delete-log           deletes the service's event log (TolvanLog.log and its rotated\n"
    "                       files); the emptied log's first entry says who deleted it\n"
    "  watch [--json]       prints every broadcast of the service, one line (or JSON object)\n"
    "                       each, until interrupted (Ctrl-C)\n"
    "  alerts [--json]      the question waiting for an answer now (yours; all of them for\n"
    "                       root): ID, program, user, file, rule, access, since when\n"
    "  answer ID ACTION [--terminate]\n"
    "                       answers alert ID with ACTION (ALERT_TEMPORARY_ACCEPT_FILE,\n"
    "                       ALERT_TEMPORARY_ACCEPT_RULE, ALERT_ACCEPT_RULE, ALERT_ACCEPT_ALL,\n"
    "                       ALERT_TEMPORARY_BLOCK_FILE, ALERT_TEMPORARY_BLOCK_RULE,\n"
    "                       ALERT_BLOCK_ALL); --terminate also ends the program\n"
    "  --help               this text\n"
    "  --version            the version of Tolvan this program belongs to\n"
    "\n"
    "exit codes: 0 done, 1 failed (the reason is printed), 2 usage error,\n"
    "            3 status: the service answers but does not protect\n"
    "            (check-setting: 0 clean, 1 warnings, 2 errors)\n"
    "\n"
    "environment: TOLVAN_RUNTIME_DIR names the service's runtime folder\n"
    "             (default /run/Orvantis/Tolvan)\n";

// Appended to each "not running" explanation in WhyUnreachable.
constexpr const char* kStartHint =
    "start it with 'systemctl start Orvantis_TolvanService' (or run TolvanService as root), "
    "or set TOLVAN_RUNTIME_DIR to the folder of the service you mean";

// Usage errors exit with 2 after one line on standard error, and Fail does the same with 1. Both
// return the code, so callers can write return Fail(...).
int Usage(const std::string& problem) {
  std::fprintf(stderr, "TolvanCtl: %s (see TolvanCtl --help)\n", problem.c_str());
  return kExitUsage;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "TolvanCtl: %s\n", text.c_str());
  return kExitFailed;
}

// " (the service says "TEXT")", or with what else the reply said: " (… "TEXT", DETAIL)".
std::string Quoted(std::string_view service_text, const std::string& detail = {}) {
  // For example, Quoted("X", "error 5") gives ` (the service says "X", error 5)`, and with an
  // empty detail only ` (the service says "X")`.
  return " (the service says \"" + std::string(service_text) + "\"" +
         (detail.empty() ? std::string() : ", " + detail) + ")";
}

// The folder is given a trailing slash before the pipe name is appended, whatever form
// RuntimeFolder returns.
std::string CommandSocket() {
  return platform::WithTrailingSlash(platform::RuntimeFolder()) + kCommandPipeName;
}

// Why the command socket cannot be used, in a sentence that ends with what to do.
std::string WhyUnreachable() {
  // Makes a fresh connection attempt of its own to find out why the earlier open failed.
  const std::string path = CommandSocket();
  std::string error;
  platform::UniqueFd fd(platform::ConnectSeqPacket(path, &error));
  // errno is read at once, before any other call can overwrite it. Each branch below maps one
  // errno value to advice.
  int reason = errno;
  if (!fd.Valid()) {
    if (reason == ENOENT) {
      return "the service is not running: there is no socket " + path + "; " + kStartHint;
    }
    if (reason == ECONNREFUSED) {
      return "the service is not running: nothing listens on " + path +
             " (it stopped or crashed; see 'journalctl -u Orvantis_TolvanService'); " +
             kStartHint;
    }
    if (reason == EACCES || reason == EPERM) {
      return "no permission to connect to " + path + " (" + error +
             "); run TolvanCtl as a user that may, or as root";
    }
    if (reason == EAGAIN) {
      return "the service at " + path + " is too busy to take a connection; try again";
    }
    return "cannot connect to " + path + ": " + error;
  }
  // A connection that succeeds here means the earlier open failed after connecting: either the
  // listener's uid is not trusted, or the exchange did not complete.
  platform::PeerCredentials peer;
  if (platform::GetPeerCredentials(fd.Get(), &peer) == 0 && !TrustedServiceUid(peer.uid)) {
    return "the program listening on " + path + " runs as uid " + std::to_string(peer.uid) +
           ", not as root: it is not the protection service, so TolvanCtl does not talk to it";
  }
  return "the service at " + path +
         " accepted the connection but did not complete the greeting in time; it may be "
         "overloaded or stuck (see 'journalctl -u Orvantis_TolvanService')";
}

// One command exchange with the service on a connection of its own.
struct Exchange {
  int result = -1;       // 0 success, the reply's ErrorCode, or -1 when no reply came
  CCommandPacket reply;
  // Empty when the reply carries no ErrorInfo, which includes the case where no reply came.
  std::string ErrorInfo() const { return reply.GetBasicString(kKeyErrorInfo, ""); }
};

class Connection {
 public:
  // Each Connection owns one pipe. SetSetting reuses one for both store and restart, while SendOne
  // opens a new one for each request.
  bool Open() { return pipe_.OpenPipe(CommandSocket()) == 0; }
  void Send(CCommandPacket& request, Exchange& exchange) {
    exchange.result = pipe_.Transact(request, exchange.reply);
  }

 private:
  CTolvanCommandPipe pipe_;
};

// Opens a connection or prints why it cannot; false then.
bool OpenOrExplain(Connection& connection) {
  if (connection.Open()) return true;
  Fail(WhyUnreachable());
  return false;
}

// A refused or failed exchange, explained.
int FailedExchange(const std::string& what, const Exchange& exchange) {
  // Handles three cases: no reply at all, an administrator-only refusal, and any other error code.
  // The last two quote the code and the ErrorInfo.
  if (exchange.result == -1) {
    return Fail(what + " failed: the service closed the connection or sent no reply in time" +
                Quoted(kTextAccessRefused) +
                "; see 'journalctl -u Orvantis_TolvanService' for the reason");
  }
  std::string info = exchange.ErrorInfo();
  // For example, result 7 with info "bad key" gives "error 7 bad key", and with empty info just
  // "error 7".
  std::string code = "error " + std::to_string(exchange.result) +
                     (info.empty() ? std::string() : " " + info);
  if (exchange.result == kErrorAccessDenied) {
    return Fail(what + " was refused: only administrators (root and the service's admin "
                       "group, sudo by default) may change protection or delete the event log" +
                Quoted(kTextAccessRefused, code) + "; run it as one, for example with sudo");
  }
  return Fail(what + " was refused" + Quoted(kTextAccessRefused, code) +
              "; see 'journalctl -u Orvantis_TolvanService' for the reason");
}

// Sends `request` on a connection of its own. False when the service cannot be reached
// (after saying why, when `explain`).
bool SendOne(CCommandPacket& request, Exchange& exchange, bool explain = true) {
  Connection connection;
  // With explain false, an unreachable service is not reported, so AskRunning can probe quietly.
  if (!(explain ? OpenOrExplain(connection) : connection.Open())) return false;
  connection.Send(request, exchange);
  return true;
}

// Running = 1 / 0 from GetStatus, -1 when it cannot be asked.
int AskRunning() {
  CCommandPacket request(kCommandGetStatus);
  Exchange exchange;
  if (!SendOne(request, exchange, false) || exchange.result != 0) return -1;
  // Any nonzero Running value counts as 1, and a missing key reads as 0.
  return exchange.reply.GetAttached().GetInt(kKeyRunning, 0) != 0 ? 1 : 0;
}

// Exits 0 when protecting, 3 when the service answers with Running at 0, and 1 when the service
// cannot be reached or refuses.
int Status() {
  CCommandPacket request(kCommandGetStatus);
  Exchange exchange;
  if (!SendOne(request, exchange)) return kExitFailed;
  if (exchange.result != 0) return FailedExchange("the status question", exchange);
  if (exchange.reply.GetAttached().GetInt(kKeyRunning, 0) != 0) {
    std::printf("running: the service is protecting\n");
    return kExitOk;
  }
  std::printf("stopped: the service answers, protection is not running "
              "(start it with 'TolvanCtl restart')\n");
  return kExitNotProtecting;
}

int GetSetting(const char* file) {
  CCommandPacket request(kCommandGetSetting);
  Exchange exchange;
  if (!SendOne(request, exchange)) return kExitFailed;
  if (exchange.result != 0) return FailedExchange("reading the setting", exchange);
  // An empty workspace receives the reply's attached tree at its root "::" and is then saved as
  // UTF-8 text.
  CWorkspace document("");
  document.GetAccess("::").CopyFrom(exchange.reply.GetAttached());
  std::string text = document.SaveUtf8Text();
  // Without FILE the document goes to standard output with no closing message, so it can be
  // redirected as it is.
  if (file == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  }
  std::string error;
  // Written atomically, so a failure leaves an existing FILE as it was.
  if (platform::WriteFileAtomically(file, text, &error) != 0) {
    return Fail("cannot write " + std::string(file) + ": " + error + " (nothing was written)");
  }
  // The confirmation goes to standard error, which keeps standard output for data.
  std::fprintf(stderr, "TolvanCtl: setting written to %s\n", file);
  return kExitOk;
}

// Reads FILE and checks it; prints every finding. Returns the check, or nullopt-like
// (exit code in *failed) when the file cannot be read.
bool ReadAndCheck(const std::string& file, std::string* text, SettingCheckResult* check) {
  std::string error;
  // The read is capped at kMaxCommandMessage bytes.
  if (platform::ReadWholeFile(file, kMaxCommandMessage, text, &error) != 0) {
    Fail("cannot read " + file + ": " + error);
    return false;
  }
  *check = CheckSettingText(*text, &platform::SystemFileFacts());
  for (const SettingFinding& finding : check->findings) {
    std::printf("%s\n", FormatSettingFinding(file, finding).c_str());
  }
  return true;
}

// Plural(1, "rule") gives "1 rule", and Plural(0, "error") gives "0 errors".
std::string Plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string Summary(const SettingCheckResult& check) {
  int errors = 0, warnings = 0;
  // Every level other than kError counts as a warning.
  for (const SettingFinding& f : check.findings) {
    (f.level == SettingFindingLevel::kError ? errors : warnings)++;
  }
  return Plural(check.rule_count, "rule") + ", " + Plural(errors, "error") + ", " +
         Plural(warnings, "warning");
}

int CheckSetting(const std::string& file) {
  std::string text;
  SettingCheckResult check;
  // An unreadable file exits with kCheckErrors, the same code as a document with errors.
  if (!ReadAndCheck(file, &text, &check)) return kCheckErrors;
  std::printf("%s: %s\n", file.c_str(), Summary(check).c_str());
  return check.ExitCode();
}

int SetSetting(const std::string& file, bool force) {
  std::string text;
  SettingCheckResult check;
  if (!ReadAndCheck(file, &text, &check)) return kExitFailed;
  // Errors stop the upload unless --force is given; warnings alone never stop it.
  if (check.HasErrors() && !force) {
    return Fail(file + ": " + Summary(check) +
                "; nothing was sent. Mend the errors, or use --force to store it anyway");
  }
  CWorkspace document("");
  if (document.LoadUtf8Text(text) != 0 && !force) {
    return Fail("cannot read " + file + ": " + document.GetLastError());
  }
  Connection connection;
  // One connection carries both the store and the restart requests.
  if (!OpenOrExplain(connection)) return kExitFailed;
  CCommandPacket store(kCommandSetSetting);
  store.GetAttached().CopyFrom(document.GetAccess("::"));
  Exchange stored;
  connection.Send(store, stored);
  // When the store is refused, two lines are printed: the explanation of the refusal, then the
  // statement that the setting is unchanged.
  if (stored.result != 0) {
    FailedExchange("storing the setting", stored);
    return Fail("the service's setting is unchanged");
  }
  std::printf("stored: %s (%s) is the service's setting now\n", file.c_str(),
              Plural(check.rule_count, "rule").c_str());
  CCommandPacket restart(kCommandRestart);
  Exchange restarted;
  connection.Send(restart, restarted);
  // The running state is asked on a new connection after the restart, so it reflects what the
  // service reports now.
  int running = AskRunning();
  // running is 1, 0 or -1. The test != 0 lets an unknown state (-1) pass when the restart itself
  // returned 0.
  if (restarted.result == 0 && running != 0) {
    std::printf("protection restarted with the new setting\n");
    return kExitOk;
  }
  std::string info = restarted.ErrorInfo();
  return Fail("protection did not start with the new setting" +
              (info.empty() ? std::string() : " (" + info + ")") +
              (running == 0   ? "; protection is OFF"
               : running == 1 ? "; the previous setting still protects (until the service "
                                "restarts)"
                              : "") +
              ". See 'journalctl -u Orvantis_TolvanService' for the reason, fix the setting "
              "and run 'TolvanCtl set-setting' again");
}

// Handles restart and stop only. Any command other than kCommandRestart takes the stop branch.
int SimpleCommand(std::string_view command) {
  CCommandPacket request(command);
  Exchange exchange;
  if (!SendOne(request, exchange)) return kExitFailed;
  if (command == kCommandRestart) {
    // No reply, or an access refusal, gets only the plain explanation. Any other error means the
    // service tried to restart, so its running state is asked to tell which setting now applies.
    if (exchange.result == kErrorAccessDenied || exchange.result == -1) {
      return FailedExchange("restarting protection", exchange);
    }
    if (exchange.result != 0) {
      FailedExchange("restarting protection", exchange);
      // A restart that could not take the saved setting goes on with the one before.
      const bool running = AskRunning() == 1;
      return Fail(std::string(running ? "the previous setting still protects"
                                      : "protection is OFF") +
                  "; check the setting with 'TolvanCtl get-setting FILE' and "
                  "'TolvanCtl check-setting FILE'");
    }
    std::printf("protection restarted\n");
  } else {
    if (exchange.result != 0) return FailedExchange("stopping protection", exchange);
    std::printf("protection stopped; the service keeps running ('TolvanCtl restart' starts it)\n");
  }
  return kExitOk;
}

int DeleteLog() {
  CCommandPacket request(kCommandDeleteLog);
  Exchange exchange;
  if (!SendOne(request, exchange)) return kExitFailed;
  if (exchange.result == kErrorCannotDeleteLog) {
    return Fail("the service could not delete the event log: " +
                exchange.reply.GetBasicString(kKeyErrorDetail, "") +
                " (what could not be deleted is still there)");
  }
  if (exchange.result != 0) return FailedExchange("deleting the event log", exchange);
  std::printf("the event log was deleted; its first entry now says who deleted it\n");
  return kExitOk;
}

std::string JsonText(std::string_view text) {
  std::string out = "\"";
  // Iterating over unsigned bytes keeps bytes of 0x80 and above out of the control-character test,
  // so UTF-8 passes through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A value with spaces, quoted so a line of name=value pairs stays readable.
std::string QuotedIfSpaced(const std::string& value) {
  // Empty values are quoted too, so an empty value prints as "" and never as a bare "name=". "a b"
  // becomes "a b" in quotes, while "ab" stays bare.
  return value.find(' ') == std::string::npos && !value.empty() ? value : JsonText(value);
}

// What an alert asks about, in the order a person reads it.
std::vector<std::pair<std::string, std::string>> AlertFields(const CCommandPacket& packet) {
  const CWorkspaceAccess& attached = packet.GetAttached();
  // The rule fields are read from the alert's attached rule node through GetRuleText.
  CProtectRule rule(attached.GetChild(kNodeAlertRule));
  return {
      {"TargetPath", attached.GetString(kKeyAlertTargetPath)},
      {"ProcessPath", attached.GetString(kKeyAlertProcessPath)},
      {"ProcessPID", attached.GetString(kKeyAlertProcessPid)},
      {"ProcessUser", attached.GetString(kKeyAlertProcessUser)},
      {"RuleName", GetRuleText(rule, layout::kName)},
      {"RuleTitle", GetRuleText(rule, layout::kTitle)},
      {"RuleInfo", GetRuleText(rule, layout::kInfo)},
      {"EventType", GetRuleText(rule, layout::kEventType)},
  };
}

// Prints each broadcast as it arrives (on the listener's thread; the main thread waits).
class BroadcastPrinter : public CServiceMessageHandler {
 public:
  explicit BroadcastPrinter(bool json) : json_(json) {}

  // Basic keys appear in the order GetKeys lists them, except Command, which leads the line. An
  // alert broadcast adds its fields after them.
  void OnServiceMessage(const CCommandPacket& packet) override {
    CKeyDataArray keys;
    packet.GetBasic().GetKeys(keys);
    std::vector<std::pair<std::string, std::string>> alert;
    if (packet.GetCommand() == kBroadcastAlert) alert = AlertFields(packet);
    std::string line;
    if (json_) {
      // Builds {"command":…,"basic":{…}} and, for an alert, adds "alert":{…}. Every name and value
      // goes through JsonText.
      line = "{\"command\":" + JsonText(packet.GetCommand()) + ",\"basic\":{";
      bool first = true;
      for (const CKeyData& key : keys) {
        if (key.name == kKeyCommand) continue;
        line += (first ? "" : ",") + JsonText(key.name) + ":" + JsonText(key.value);
        first = false;
      }
      line += "}";
      if (!alert.empty()) {
        line += ",\"alert\":{";
        first = true;
        for (const auto& [name, value] : alert) {
          line += (first ? "" : ",") + JsonText(name) + ":" + JsonText(value);
          first = false;
        }
        line += "}";
      }
      line += "}";
    } else {
      line = packet.GetCommand();
      for (const CKeyData& key : keys) {
        if (key.name != kKeyCommand) line += " " + key.name + "=" + key.value;
      }
      // Only alert values are quoted when they contain spaces; basic values are written raw.
      for (const auto& [name, value] : alert) line += " " + name + "=" + QuotedIfSpaced(value);
    }
    std::printf("%s\n", line.c_str());
    // Flushed after each line, so a reader on a pipe sees every broadcast as it arrives.
    std::fflush(stdout);
  }
  void OnServiceConnected() override {
    std::fprintf(stderr, "TolvanCtl: connected to the service; waiting for broadcasts (Ctrl-C ends)\n");
  }
  void OnServiceDisconnected() override {
    // The end of watching closes the channel too; that is not news for the person.
    if (ending_.load()) return;
    std::fprintf(stderr, "TolvanCtl: the service closed its broadcast channel%s; waiting for it "
                         "to come back\n",
                 Quoted(kTextServiceStopped).c_str());
  }
  // Watch calls this before Disconnect, so the disconnect that follows is not reported.
  void End() { ending_.store(true); }

 private:
  bool json_;
  // Atomic because End runs on the main thread while the callbacks run on the listener's thread.
  std::atomic<bool> ending_{false};
};

int Watch(bool json) {
  // The listener thread prints; this thread waits for the end, then stops it cleanly.
  sigset_t ends;
  // The ending signals are blocked before the listener thread starts. That thread inherits the
  // block, so the signals wait for sigwait here instead of ending the process.
  sigemptyset(&ends);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  CServiceManager service;
  auto* printer = new BroadcastPrinter(json);
  service.SetMessageHandler(printer, 1);
  if (service.Connect() != 0) return Fail("cannot start listening for broadcasts");
  // An unreachable service only produces a notice here; the listener keeps waiting for the service
  // to appear.
  if (!service.IsServiceReachable()) {
    std::fprintf(stderr, "TolvanCtl: %s; waiting for it (Ctrl-C ends)\n", WhyUnreachable().c_str());
  }
  int signal_number = 0;
  // Returns on the first of SIGINT, SIGTERM or SIGHUP; which signal it was is not used.
  sigwait(&ends, &signal_number);
  // Ending is marked before disconnecting, so the printer stays silent about the channel closing.
  printer->End();
  service.Disconnect();
  service.ResetMessageHandler();
  return kExitOk;
}

int Alerts(bool json) {
  CCommandPacket request(kCommandGetAlerts);
  Exchange exchange;
  if (!SendOne(request, exchange)) return kExitFailed;
  if (exchange.result != 0) return FailedExchange("asking for the waiting question", exchange);
  const CWorkspaceAccess& attached = exchange.reply.GetAttached();
  // A zero or missing AlertWaiting means no question is waiting. In JSON mode an empty array is
  // printed, so the output is always an array.
  if (attached.GetInt(kKeyAlertWaiting, 0) == 0) {
    if (json) std::printf("[]\n");
    else std::printf("no question is waiting for an answer\n");
    return kExitOk;
  }
  CProtectRule rule(attached.GetChild(kNodeAlertRule));
  // The ID comes from the reply's basic section and every other field from the attached tree. At
  // most one question is shown.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"ID", std::to_string(exchange.reply.GetBasicInt(kKeyAlertId, 0))},
      {"Program", attached.GetString(kKeyAlertProcessPath)},
      {"PID", attached.GetString(kKeyAlertProcessPid)},
      {"User", attached.GetString(kKeyAlertProcessUser)},
      {"File", attached.GetString(kKeyAlertTargetPath)},
      {"Access", attached.GetString(kKeyAlertAccess)},
      {"Rule", GetRuleText(rule, layout::kName)},
      {"RuleTitle", GetRuleText(rule, layout::kTitle)},
      {"Since", attached.GetString(kKeyAlertSince)},
  };
  if (json) {
    std::string line = "[{";
    for (size_t i = 0; i < fields.size(); ++i)
      line += (i ? "," : "") + JsonText(fields[i].first) + ":" + JsonText(fields[i].second);
    std::printf("%s}]\n", line.c_str());
  } else {
    // Each name and its colon are padded to 10 characters, then a space; "ID:" is followed by 8
    // spaces in all.
    for (const auto& [name, value] : fields) std::printf("%-10s %s\n", (name + ":").c_str(), value.c_str());
    std::printf("answer it with: TolvanCtl answer %s ACTION (see TolvanCtl --help)\n",
                fields[0].second.c_str());
  }
  return kExitOk;
}

int Answer(const std::vector<std::string>& args) {
  // args includes "answer" itself, so three items carry ID and ACTION, and a fourth may only be
  // --terminate.
  if (args.size() < 3 || args.size() > 4) return Usage("answer needs ID and ACTION");
  char* end = nullptr;
  long id = std::strtol(args[1].c_str(), &end, 10);
  // Rejects empty text, trailing characters such as "12x", and values outside 0 to INT32_MAX
  // before the int cast below.
  if (args[1].empty() || *end != '\0' || id < 0 || id > INT32_MAX) {
    return Usage("the alert ID must be a number, not '" + args[1] + "'");
  }
  bool known = false;
  // ACTION is matched against kAlertAnswers without regard to case, but it is sent exactly as
  // typed.
  for (const AlertAnswerName& answer : kAlertAnswers) known |= EqualsIgnoreCase(answer.name, args[2]);
  if (!known) return Usage("unknown ACTION '" + args[2] + "'");
  if (args.size() == 4 && args[3] != "--terminate") {
    return Usage("unknown option '" + args[3] + "' for answer");
  }
  CCommandPacket request(kCommandAlertResponse);
  request.SetBasicInt(kKeyAlertId, static_cast<int>(id));
  request.SetBasicString(kKeyAlertResponse, args[2]);
  CWorkspaceStringList list(request.GetAttached(), kListAlertOption);
  // The option list is emptied first, so it holds only the terminate flag or nothing.
  list.Clear();
  if (args.size() == 4) list.Add(kAlertFlagTerminateProcess);
  Exchange exchange;
  if (!SendOne(request, exchange)) return kExitFailed;
  if (exchange.result == kErrorIllegalAlertId) {
    // The service refuses an answer to an alert that is not waiting for one: answered
    // already (by this or another user interface), given up, or never posted.
    // The service says the same when the answer is not this user's to give, so that
    // nobody learns of other users' questions by answering them.
    return Fail("alert " + args[1] +
                " is not waiting for an answer from you: it was answered already, given up, "
                "never asked, or it is another user's, or the answer changes every user's "
                "rules (an administrator's)" +
                Quoted(kTextAccessRefused, "\"" + std::string(kErrorInfoIllegalAlertId) + "\"") +
                "; 'TolvanCtl alerts' shows the question waiting now");
  }
  if (exchange.result != 0) return FailedExchange("the answer to alert " + args[1], exchange);
  std::printf("alert %ld answered with %s\n", id, args[2].c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Ignoring SIGPIPE turns a write to a closed socket into an error return instead of ending the
  // program.
  signal(SIGPIPE, SIG_IGN);
  if (PrintVersionIfAsked(argc, argv, "TolvanCtl")) return kExitOk;
  // args leaves out the program name, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::printf("%s", kUsage);
    return kExitOk;
  }
  // The bounds count the command itself, so arguments(1, 1) means the command takes no arguments.
  auto arguments = [&](size_t least, size_t most) { return args.size() >= least && args.size() <= most; };
  if (command == "watch") {
    if (!arguments(1, 2) || (args.size() == 2 && args[1] != "--json")) return Usage("watch takes only --json");
    return Watch(args.size() == 2);
  }
  if (command == "status") {
    if (!arguments(1, 1)) return Usage("status takes no arguments");
    return Status();
  }
  if (command == "get-setting") {
    if (!arguments(1, 2)) return Usage("get-setting takes at most one FILE");
    return GetSetting(args.size() == 2 ? args[1].c_str() : nullptr);
  }
  if (command == "check-setting") {
    if (!arguments(2, 2)) return Usage("check-setting needs one FILE");
    return CheckSetting(args[1]);
  }
  if (command == "set-setting") {
    bool force = false;
    std::vector<std::string> files;
    // --force may come before or after FILE, and any other word counts as a file.
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--force") force = true;
      else files.push_back(args[i]);
    }
    if (files.size() != 1) return Usage("set-setting needs one FILE (and optionally --force)");
    return SetSetting(files[0], force);
  }
  if (command == "restart" || command == "stop") {
    if (!arguments(1, 1)) return Usage(command + " takes no arguments");
    return SimpleCommand(command == "restart" ? kCommandRestart : kCommandStop);
  }
  if (command == "delete-log") {
    if (!arguments(1, 1)) return Usage("delete-log takes no arguments");
    return DeleteLog();
  }
  if (command == "alerts") {
    if (!arguments(1, 2) || (args.size() == 2 && args[1] != "--json")) return Usage("alerts takes only --json");
    return Alerts(args.size() == 2);
  }
  // answer checks its own argument count and values.
  if (command == "answer") return Answer(args);
  return Usage("unknown command '" + command + "'");
}
