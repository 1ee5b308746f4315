/*
 * Holds temporary answers in a vector in insertion order. AddTemporaryRule either updates a
 * matching item's kind or appends one. FindTemporaryRule first lets PurgeEndedProcesses remove the
 * items of ended processes once the interval is due, then returns the first item that matches.
 * Process liveness and the clock come from a TemporaryRuleProcessWatch, either the system one
 * owned here or one the caller supplies. Nothing here locks.
 */
#include "service/scanner/temporary_rule_manager.h"

#include <chrono>
#include <utility>

namespace tolvan {

namespace {

// Paths and program names compare ignoring ASCII letter case, as everywhere in the rules.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The length check comes first. Only the bytes 'A' to 'Z' are folded, so "/Secret" equals
  // "/secret", while non-ASCII bytes must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// In FindTemporaryRule these two kinds ignore the target path. The file kinds 0 and 100 need it to
// match.
bool IsRuleWide(int32_t kind) {
  return kind == kTemporaryAcceptRule || kind == kTemporaryBlockRule;
}

class SystemProcessWatch final : public TemporaryRuleProcessWatch {
 public:
  bool IsRunning(const platform::ProcessIdentity& process) override {
    return platform::IsProcessAlive(process);
  }
  // steady_clock is not moved by changes to the wall clock. Its epoch is arbitrary, so only
  // differences between readings are used.
  uint64_t NowMilliseconds() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

}  // namespace

std::unique_ptr<TemporaryRuleProcessWatch> MakeSystemProcessWatch() {
  return std::make_unique<SystemProcessWatch>();
}

// own_watch_ is declared before watch_, so it is built first and watch_ can point at it.
CScannerTemporaryRuleManager::CScannerTemporaryRuleManager()
    : own_watch_(MakeSystemProcessWatch()), watch_(own_watch_.get()) {
  // The interval counts from construction, so the first sweep comes only after more than
  // kTemporaryRulePurgeIntervalMs.
  last_purge_ms_ = watch_->NowMilliseconds();
}

CScannerTemporaryRuleManager::CScannerTemporaryRuleManager(TemporaryRuleProcessWatch* watch)
    : watch_(watch) {
  last_purge_ms_ = watch_->NowMilliseconds();
}

CScannerTemporaryRuleManager::~CScannerTemporaryRuleManager() = default;

int CScannerTemporaryRuleManager::AddTemporaryRule(const platform::ProcessIdentity& process,
                                                   std::string_view image_path,
                                                   std::string_view target_path,
                                                   std::string_view rule_name, int32_t kind) {
  // The process identity and rule name must be equal exactly, and the image and path equal
  // ignoring case. Replacing the kind keeps the item's place, so the insertion order
  // FindTemporaryRule relies on is unchanged.
  for (CScannerTemporaryRuleManagerItem& item : items_) {
    if (item.process == process && item.rule_name == rule_name &&
        EqualsIgnoringCase(item.image_path, image_path) &&
        EqualsIgnoringCase(item.target_path, target_path)) {
      item.kind = kind;
      return 0;
    }
  }
  // An appended item comes after any earlier item that also matches, so in FindTemporaryRule it
  // loses to them.
  items_.push_back({process, std::string(image_path), std::string(target_path),
                    std::string(rule_name), kind});
  return 0;
}

int32_t CScannerTemporaryRuleManager::FindTemporaryRule(const platform::ProcessIdentity& process,
                                                        std::string_view image_path,
                                                        std::string_view target_path,
                                                        std::string_view rule_name) {
  PurgeEndedProcesses();
  for (const CScannerTemporaryRuleManagerItem& item : items_) {
    if (!(item.process == process) || item.rule_name != rule_name ||
        !EqualsIgnoringCase(item.image_path, image_path)) {
      continue;
    }
    // A rule-wide item matches any path. A kind 1000 item stored for "/secret/other" answers
    // "/secret/b.txt", but a kind 0 item for "/secret/a.txt" does not.
    if (IsRuleWide(item.kind) || EqualsIgnoringCase(item.target_path, target_path)) {
      return item.kind;
    }
  }
  // -1 is distinct from every kind (0, 100, 1000, 1100) and means no temporary answer.
  return -1;
}

void CScannerTemporaryRuleManager::PurgeEndedProcesses() {
  uint64_t now = watch_->NowMilliseconds();
  // A clock that went backwards counts as due, like a wrapped tick counter.
  if (now >= last_purge_ms_ && now - last_purge_ms_ <= kTemporaryRulePurgeIntervalMs) return;
  // The interval restarts even when there is nothing to sweep, so the next sweep is again a full
  // interval away.
  last_purge_ms_ = now;
  if (items_.empty()) return;
  // Several answers usually share one process: ask about each identity once.
  std::vector<std::pair<platform::ProcessIdentity, bool>> seen;
  auto ended = [&](const platform::ProcessIdentity& process) {
    for (const auto& [identity, running] : seen) {
      if (identity == process) return !running;
    }
    bool running = watch_->IsRunning(process);
    seen.emplace_back(process, running);
    return !running;
  };
  // erase_if keeps the survivors in their order, so first-match results stay the same for them.
  std::erase_if(items_,
                [&](const CScannerTemporaryRuleManagerItem& item) { return ended(item.process); });
}

}  // namespace tolvan
