#include "service/host/service_scanner.h"

#include <cstdlib>
#include <mutex>

#include "platform/device_map.h"
#include "platform/file_facts.h"
#include "platform/process_handle.h"
#include "platform/process_info.h"
#include "platform/registry_store.h"
#include "service/alert/user_question.h"
#include "service/scanner/judge_rules.h"
#include "service/scanner/runtime_rule_manager.h"
#include "service/scanner/scanner_exception.h"
#include "service/scanner/scanner_start_setting.h"
#include "service/ui/ui_broadcast_access.h"

namespace tolvan {

namespace {

// The registry store of the setting folder, read-only, opened when first needed: it may
// only come into being (by a first registry write) while the service runs. Without it the
// judges see a registry without keys.
class SettingFolderRegistry : public platform::RegistryReader {
 public:
  std::unique_ptr<platform::RegistryKey> OpenKey(platform::RegistryRoot root,
                                                 std::string_view path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!store_) {
      std::string error;
      store_ = platform::RegistryStore::Open(platform::RegistryStore::DefaultPath(),
                                             platform::RegistryStore::Mode::kReadOnly, &error);
      if (!store_) return nullptr;
    }
    return store_->OpenKey(root, path);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<platform::RegistryStore> store_;
};

}  // namespace

FilterLinkOptions ServiceFilterLinkOptions() {
  FilterLinkOptions options = DefaultFilterLinkOptions();
  const char* mounts = std::getenv("TOLVAN_FILTER_MOUNTS");
  std::string_view rest = mounts != nullptr ? mounts : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view path = rest.substr(0, colon);
    if (!path.empty()) {
      options.arguments.push_back("--mount");
      options.arguments.emplace_back(path);
    }
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return options;
}

ServiceScanner::ServiceScanner(CRuleFileManager* rules, CLogWriter* log, FilterLinkOptions options,
                               platform::RegistryReader* registry, CUIAlert* alerts)
    : rules_(rules),
      log_(log),
      paths_(platform::SystemDeviceMap()),
      own_registry_(registry == nullptr ? std::make_unique<SettingFolderRegistry>() : nullptr),
      manager_(SystemJudgeEnvironment(), &platform::SystemFileFacts(),
               registry != nullptr ? registry : own_registry_.get()),
      alerts_(alerts),
      scanner_(std::move(options), &paths_) {
  scanner_.SetObserver(this);
}

ServiceScanner::~ServiceScanner() {
  scanner_.Close();  // a waiting question gives up first (OnScannerClosing)
  scanner_.SetObserver(nullptr);
}

void ServiceScanner::SetSelfRestartHandler(std::function<void(bool running)> handler) {
  std::lock_guard<std::mutex> lock(stopped_mutex_);
  self_restart_ = std::move(handler);
}

int ServiceScanner::Open(CUIBroadcastAccess* broadcast, std::string* error) {
  const bool restart = scanner_.IsOpen();
  broadcast_ = broadcast;
  try {
    // The setting is read and compiled before anything stops: a setting that cannot be
    // loaded leaves a running scanner, its rules and the filter's table exactly as they are.
    std::string message;
    PreparedRules prepared;
    if (manager_.PrepareRules(*rules_, &message, &prepared) != 0) {
      const std::string detail = rules_->GetLastError();
      if (!detail.empty()) message += " : " + detail;
      if (restart) message += kTextPreviousSettingKept;
      throw CScannerException(message, std::string(kRuntimeRuleModule), __LINE__);
    }
    // The judging's parts for the new setting; they replace the running ones only once
    // the filter has taken the new table and no scanner thread runs (below).
    std::unique_ptr<CScannerUserQuestion> question;
    if (alerts_ != nullptr) {
      AlertQuestionParts parts;
      parts.desk = alerts_;
      parts.rules = &manager_;
      parts.temporary = &manager_;
      parts.broadcast = broadcast_;
      parts.log = log_;
      parts.processes = &platform::SystemProcessHandles();
      question = std::make_unique<CAlertUserQuestion>(parts);
    } else {
      question = std::make_unique<NoUserQuestion>(prepared.start.no_user, log_);
    }
    ScanFileShared shared;
    shared.manager = &manager_;
    shared.processes = &platform::SystemProcessFacts();
    shared.devices = &platform::SystemDeviceMap();
    shared.question = question.get();
    shared.log = log_;
    auto factory = std::make_unique<ScanFileProcessorFactory>(shared);
    ScanFileProcessorFactory* const new_factory = factory.get();
    ScannerStartSetting start = prepared.start;
    // The running threads stop (one that waits for the user gives up at once, and its
    // request goes to the restarted scanner) before `ready` runs; the filter stays loaded
    // and keeps protecting with the table in force meanwhile.
    scanner_.Open(std::move(start), new_factory, log_, [&](bool new_setting) {
      if (new_setting) {
        manager_.AdoptRules(std::move(prepared), rules_);
        question_ = std::move(question);
        factory_ = std::move(factory);
        // Answers remembered by the desk last until the scanner starts again; by then the
        // rules hold what was accepted for good.
        if (alerts_ != nullptr) alerts_->ClearCache();
      }
      if (alerts_ != nullptr) alerts_->SetStopping(false);
    });
  } catch (const CScannerException& e) {
    if (log_ != nullptr) log_->ErrorLog(e.what(), e.module(), e.line());
    if (error != nullptr) *error = e.what();
    // A restart that went back to the previous setting still runs; the user interfaces
    // saw no stop.
    return -1;
  }
  if (CUIBroadcastAccess* broadcast = broadcast_.load(); broadcast != nullptr) {
    if (restart) {
      broadcast->ServiceRestart();
    } else {
      broadcast->ServiceStart();
    }
  }
  return 0;
}

void ServiceScanner::Close() {
  const bool was_open = scanner_.IsOpen();
  scanner_.Close();  // also unloads a filter handed over to a start that then failed
  if (!was_open) return;
  if (CUIBroadcastAccess* broadcast = broadcast_.load(); broadcast != nullptr)
    broadcast->ServiceStop();
}

void ServiceScanner::OnScannerClosing() {
  if (alerts_ != nullptr) alerts_->SetStopping(true);
}

void ServiceScanner::OnScannerRestarted(bool running) {
  if (running && alerts_ != nullptr) alerts_->SetStopping(false);
  if (CUIBroadcastAccess* broadcast = broadcast_.load(); broadcast != nullptr) {
    if (running) {
      broadcast->ServiceRestart();
    } else {
      broadcast->ServiceStop();
    }
  }
  std::lock_guard<std::mutex> lock(stopped_mutex_);
  if (self_restart_) self_restart_(running);
}

}  // namespace tolvan
