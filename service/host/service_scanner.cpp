#include "service/host/service_scanner.h"

#include <cstdlib>

#include "platform/device_map.h"
#include "platform/file_facts.h"
#include "platform/process_info.h"
#include "service/scanner/judge_rules.h"
#include "service/scanner/runtime_rule_manager.h"
#include "service/scanner/scan_file.h"
#include "service/scanner/scanner_exception.h"
#include "service/scanner/scanner_start_setting.h"
#include "service/ui/ui_broadcast_access.h"

namespace tolvan {

namespace {

// Until the registry layer is part of the service, the judges see a registry without keys.
class EmptyRegistry : public platform::RegistryReader {
 public:
  std::unique_ptr<platform::RegistryKey> OpenKey(platform::RegistryRoot, std::string_view) override {
    return nullptr;
  }
};

// Holds the verdict ScanFile gives, for the thread to send.
class DecisionReply : public CScannerRequestReply {
 public:
  void ReplyRequest(uint32_t verdict, uint32_t flags) override {
    decision.verdict = verdict;
    decision.flags = flags;
  }
  ScanDecision decision;
};

// One scanner thread's judging: ScanFile with the thread's own request context.
class ScanFileProcessor : public ScannerRequestProcessor {
 public:
  ScanFileProcessor(CScannerAccessCheckManager* manager, CLogWriter* log)
      : context_(manager, &platform::SystemProcessFacts(), &platform::SystemDeviceMap(), nullptr,
                 log) {}
  ScanDecision Process(const ScanRequest& request) override {
    DecisionReply reply;
    ScanFile(request, context_, reply);
    return reply.decision;
  }

 private:
  CScannerRequestContext context_;
};

class ScanFileFactory : public ScannerRequestProcessorFactory {
 public:
  ScanFileFactory(CScannerAccessCheckManager* manager, CLogWriter* log)
      : manager_(manager), log_(log) {}
  std::unique_ptr<ScannerRequestProcessor> CreateProcessor() override {
    return std::make_unique<ScanFileProcessor>(manager_, log_);
  }

 private:
  CScannerAccessCheckManager* manager_;
  CLogWriter* log_;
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

ConverterPathForm::ConverterPathForm() : converter_(platform::SystemDeviceMap()) {}

std::string ConverterPathForm::FileToDriverPath(std::string_view path) {
  return converter_.Win32PathToNtPath(path);
}

std::string ConverterPathForm::RegistryToDriverPath(std::string_view path) {
  return CNtPathConverter::HkeyToRegistryPath(path);
}

ServiceScanner::ServiceScanner(CRuleFileManager* rules, CLogWriter* log, FilterLinkOptions options,
                               platform::RegistryReader* registry)
    : rules_(rules),
      log_(log),
      own_registry_(registry == nullptr ? std::make_unique<EmptyRegistry>() : nullptr),
      manager_(SystemJudgeEnvironment(), &platform::SystemFileFacts(),
               registry != nullptr ? registry : own_registry_.get()),
      factory_(std::make_unique<ScanFileFactory>(&manager_, log)),
      scanner_(std::move(options), &paths_) {}

ServiceScanner::~ServiceScanner() { scanner_.Close(); }

int ServiceScanner::Open(CUIBroadcastAccess* broadcast, std::string* error) {
  const bool restart = scanner_.IsOpen();
  broadcast_ = broadcast;
  try {
    // The threads of a running scanner stop before the rules they judge by are replaced.
    scanner_.Close();
    std::string message;
    if (manager_.LoadRules(*rules_, rules_, &message) != 0) {
      throw CScannerException(message, std::string(kRuntimeRuleModule), __LINE__);
    }
    scanner_.Open(ReadScannerStartSetting(*rules_), factory_.get(), log_);
  } catch (const CScannerException& e) {
    if (log_ != nullptr) log_->ErrorLog(e.what(), e.module(), e.line());
    if (error != nullptr) *error = e.what();
    return -1;
  }
  if (broadcast_ != nullptr) {
    if (restart) {
      broadcast_->ServiceRestart();
    } else {
      broadcast_->ServiceStart();
    }
  }
  return 0;
}

void ServiceScanner::Close() {
  if (!scanner_.IsOpen()) return;
  scanner_.Close();
  if (broadcast_ != nullptr) broadcast_->ServiceStop();
}

}  // namespace tolvan
