// Small fakes shared by the alert tests: a broadcast channel that keeps what it was sent,
// a log that keeps the kinds and texts of its entries, and a rule with the options an
// alert reads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_packet.h"
#include "common/protect_rule.h"
#include "common/rule_manager_base.h"
#include "common/workspace_list_access.h"
#include "service/alert/alert_channel.h"
#include "service/log/log_writer.h"
#include "service/scanner/judge_rules.h"

namespace tolvan {

class FakeAlertChannel : public AlertChannel {
 public:
  int ListenerCount(uint32_t owner_uid) override {
    std::lock_guard<std::mutex> lock(mutex);
    counted_for.push_back(owner_uid);
    return listeners;
  }
  bool EverConnected() override { return ever_connected; }
  int SendAlert(CCommandPacket& packet, uint32_t owner_uid) override {
    std::lock_guard<std::mutex> lock(mutex);
    owners.push_back(owner_uid);
    CBuffer bytes;
    packet.ToBuffer(bytes);
    sent.push_back(std::move(bytes));
    sent_signal.notify_all();
    return send_result;
  }
  size_t SentCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent.size();
  }
  // Waits until `count` packets went out; false after a few seconds.
  bool WaitSent(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return sent_signal.wait_for(lock, std::chrono::seconds(5), [&] { return sent.size() >= count; });
  }
  // Decodes packet `index`.
  void Sent(size_t index, CCommandPacket& packet) {
    std::lock_guard<std::mutex> lock(mutex);
    packet.FromBuffer(sent.at(index));
  }

  int listeners = 1;
  bool ever_connected = true;
  int send_result = 0;
  std::mutex mutex;
  std::condition_variable sent_signal;
  std::vector<CBuffer> sent;
  std::vector<uint32_t> owners;       // the owner of each packet sent
  std::vector<uint32_t> counted_for;  // the owners listeners were counted for
};

class KindLog : public CLogWriter {
 public:
  void Log(std::string_view kind, std::string_view text, const CWorkspaceAccess&) override {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(std::string(kind) + ":" + std::string(text));
  }
  void ReportEvent(uint32_t, std::string_view, int) override {}
  void ErrorLog(std::string_view, std::string_view, int) override {}
  std::vector<std::string> Kinds() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> kinds;
    for (const std::string& e : entries) kinds.push_back(e.substr(0, e.find(':')));
    return kinds;
  }
  std::mutex mutex;
  std::vector<std::string> entries;
};

struct RuleOptions {
  std::string name = "Docs";
  bool boot_time_protect = false;
  bool accept_if_no_ui = true;
};

// A compiled rule as the judges hand it to a thread, with a title, an info text, a path
// list and the two options of an unanswered question.
inline std::shared_ptr<const JudgeRule> MakeAlertRule(const RuleOptions& options) {
  CRuleManagerBase holder;
  CProtectRule rule(CWorkspaceListAccess(holder.GetSetting(), layout::kProtectRuleList).AddItem());
  SetRuleText(rule, layout::kName, options.name);
  SetRuleText(rule, layout::kTitle, "Documents");
  SetRuleText(rule, layout::kInfo, "Office files");
  SetRuleText(rule, layout::kEventType, "FileAccess");
  GetRuleList(rule, layout::kProtectPathList).Add("/srv/docs/*");
  SetRuleInt(rule, layout::kBootTimeProtect, options.boot_time_protect ? 1 : 0);
  SetRuleInt(rule, layout::kAcceptIfNoUI, options.accept_if_no_ui ? 1 : 0);
  return CompileJudgeRule(rule);
}

}  // namespace tolvan
