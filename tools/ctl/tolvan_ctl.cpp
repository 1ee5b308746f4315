// TolvanCtl: the service's client for a terminal, a script or a machine without a desktop.
// It uses the same client as the tray and the editor, so what it prints on a failure are
// the texts those show.
#include <signal.h>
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
#include "common/protect_rule.h"
#include "common/workspace_node.h"
#include "common/workspace.h"
#include "platform/atomic_file.h"
#include "tray/client/service_manager.h"

using namespace tolvan;

namespace {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;        // the service refused, is absent, or a file failed
constexpr int kExitUsage = 2;
constexpr int kExitNotProtecting = 3;  // status: the service answers, the scanner is stopped

constexpr const char* kUsage =
    "usage: TolvanCtl COMMAND [ARGUMENTS]\n"
    "\n"
    "Talks to the Tolvan protection service (TolvanService).\n"
    "\n"
    "commands:\n"
    "  status               is the service running and protecting?\n"
    "  get-setting [FILE]   writes the service's setting document to FILE (or standard output)\n"
    "  set-setting FILE     replaces the service's setting by FILE, then restarts protection\n"
    "  restart              (re)starts protection with the saved setting\n"
    "  stop                 stops protection; the service keeps running\n"
    "  watch [--json]       prints every broadcast of the service, one line (or JSON object)\n"
    "                       each, until interrupted\n"
    "  answer ID ACTION [--terminate]\n"
    "                       answers alert ID with ACTION (ALERT_TEMPORARY_ACCEPT_FILE,\n"
    "                       ALERT_TEMPORARY_ACCEPT_RULE, ALERT_ACCEPT_RULE, ALERT_ACCEPT_ALL,\n"
    "                       ALERT_TEMPORARY_BLOCK_FILE, ALERT_TEMPORARY_BLOCK_RULE,\n"
    "                       ALERT_BLOCK_ALL); --terminate also ends the program\n"
    "  --help               this text\n"
    "\n"
    "exit codes: 0 done, 1 failed (the reason is printed), 2 usage error,\n"
    "            3 status: the service answers but does not protect\n"
    "\n"
    "environment: TOLVAN_RUNTIME_DIR names the service's runtime folder\n"
    "             (default /run/Orvantis/Tolvan)\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "TolvanCtl: %s\n\n%s", problem, kUsage);
  return kExitUsage;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "TolvanCtl: %s\n", text.c_str());
  return kExitFailed;
}

int Status(CServiceManager& service) {
  switch (service.GetStatus()) {
    case kStatusProtecting:
      std::printf("running: the service is protecting\n");
      return kExitOk;
    case kStatusNotProtecting:
      std::printf("stopped: the service answers, protection is not running\n");
      return kExitNotProtecting;
    default:
      return Fail(std::string(kTextServiceStopped));
  }
}

int GetSetting(CServiceManager& service, const char* file) {
  CWorkspace document("");
  CWorkspaceAccess root = document.GetAccess("::");
  service.GetSetting(root);
  std::string text = document.SaveUtf8Text();
  if (file == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  }
  std::string error;
  if (platform::WriteFileAtomically(file, text, &error) != 0) return Fail(error);
  std::fprintf(stderr, "TolvanCtl: setting written to %s\n", file);
  return kExitOk;
}

int SetSetting(CServiceManager& service, const char* file) {
  std::string text;
  std::string error;
  if (platform::ReadWholeFile(file, kMaxCommandMessage, &text, &error) != 0) return Fail(error);
  CWorkspace document("");
  if (document.LoadUtf8Text(text) != 0) {
    return Fail(std::string("cannot read ") + file + ": " + document.GetLastError());
  }
  std::vector<std::string> names;
  document.GetAccess("::").GetChildNames(names);
  bool has_setting = false;
  for (const std::string& name : names) has_setting |= name == "Setting";
  if (!has_setting) return Fail(std::string(file) + " holds no Setting node; nothing was sent");
  CWorkspaceAccess root = document.GetAccess("::");
  service.SetSetting(root, 1);
  std::printf("setting replaced and protection restarted\n");
  return kExitOk;
}

std::string JsonText(std::string_view text) {
  std::string out = "\"";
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
  return value.find(' ') == std::string::npos && !value.empty() ? value : JsonText(value);
}

// What an alert asks about, in the order a person reads it.
std::vector<std::pair<std::string, std::string>> AlertFields(const CCommandPacket& packet) {
  const CWorkspaceAccess& attached = packet.GetAttached();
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

  void OnServiceMessage(const CCommandPacket& packet) override {
    CKeyDataArray keys;
    packet.GetBasic().GetKeys(keys);
    std::vector<std::pair<std::string, std::string>> alert;
    if (packet.GetCommand() == kBroadcastAlert) alert = AlertFields(packet);
    std::string line;
    if (json_) {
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
      for (const auto& [name, value] : alert) line += " " + name + "=" + QuotedIfSpaced(value);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  void OnServiceConnected() override {
    std::fprintf(stderr, "TolvanCtl: connected to the service\n");
  }
  void OnServiceDisconnected() override {
    std::fprintf(stderr, "TolvanCtl: %s\n", std::string(kTextServiceStopped).c_str());
  }

 private:
  bool json_;
};

int Watch(CServiceManager& service, bool json) {
  // The listener thread prints; this thread waits for the end, then stops it cleanly.
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  service.Disconnect();
  service.SetMessageHandler(new BroadcastPrinter(json), 1);
  if (service.Connect() != 0) return Fail("cannot start listening for broadcasts");
  if (!service.IsServiceReachable()) {
    std::fprintf(stderr, "TolvanCtl: %s; waiting for it\n", std::string(kTextServiceStopped).c_str());
  }
  int signal_number = 0;
  sigwait(&ends, &signal_number);
  service.Disconnect();
  service.ResetMessageHandler();
  return kExitOk;
}

int Answer(CServiceManager& service, const std::vector<std::string>& args) {
  if (args.size() < 3 || args.size() > 4) return Usage("answer needs ID and ACTION");
  char* end = nullptr;
  long id = std::strtol(args[1].c_str(), &end, 10);
  if (args[1].empty() || *end != '\0' || id < 0 || id > INT32_MAX) return Usage("the alert ID must be a number");
  bool known = false;
  for (const AlertAnswerName& answer : kAlertAnswers) known |= EqualsIgnoreCase(answer.name, args[2]);
  if (!known) return Usage(("unknown ACTION: " + args[2]).c_str());
  std::vector<std::string> options;
  if (args.size() == 4) {
    if (args[3] != "--terminate") return Usage("unknown option for answer");
    options.push_back(std::string(kAlertFlagTerminateProcess));
  }
  try {
    service.SendAlertResponse(static_cast<int>(id), args[2], options);
  } catch (const CServiceControlException& e) {
    // The service refuses an answer to an alert that is not waiting for one: answered
    // already (by this or another user interface), given up, or never posted.
    return Fail(e.GetText() + " (alert " + args[1] + " is not waiting for an answer)");
  }
  std::printf("alert %ld answered with %s\n", id, args[2].c_str());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::printf("%s", kUsage);
    return kExitOk;
  }
  auto arguments = [&](size_t least, size_t most) { return args.size() >= least && args.size() <= most; };
  CServiceManager service;
  try {
    if (command == "watch") {
      if (!arguments(1, 2) || (args.size() == 2 && args[1] != "--json")) return Usage("watch takes only --json");
      return Watch(service, args.size() == 2);
    }
    if (service.Connect() != 0) return Fail("cannot start listening for broadcasts");
    if (command == "status") {
      if (!arguments(1, 1)) return Usage("status takes no arguments");
      return Status(service);
    }
    if (command == "get-setting") {
      if (!arguments(1, 2)) return Usage("get-setting takes at most one FILE");
      return GetSetting(service, args.size() == 2 ? args[1].c_str() : nullptr);
    }
    if (command == "set-setting") {
      if (!arguments(2, 2)) return Usage("set-setting needs one FILE");
      return SetSetting(service, args[1].c_str());
    }
    if (command == "restart" || command == "stop") {
      if (!arguments(1, 1)) return Usage((command + " takes no arguments").c_str());
      if (command == "restart") {
        service.Restart();
        std::printf("protection restarted\n");
      } else {
        service.Stop();
        std::printf("protection stopped; the service keeps running\n");
      }
      return kExitOk;
    }
    if (command == "answer") return Answer(service, args);
  } catch (const CServiceControlException& e) {
    return Fail(e.GetText());
  }
  return Usage(("unknown command: " + command).c_str());
}
