// The scanner threads' judging: ScanFile with the thread's own request context, and the
// user question as it stands while alerts do not reach a user interface.
//
// Until alerts reach a user interface, none has ever connected, so an access that the
// judges would put to the user is decided as at start-up with no user interface: a rule
// without BootTimeProtect lets it through; with it, the rule's AcceptIfNoUI allows it or
// blocks it (and the block is logged).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/device_map.h"
#include "platform/process_info.h"
#include "service/log/log_writer.h"
#include "service/scanner/access_check_manager.h"
#include "service/scanner/scan_file.h"
#include "service/scanner/scanner_request_processor.h"
#include "service/scanner/scanner_start_setting.h"

namespace tolvan {

// Log text of an access blocked because nobody could be asked.
inline constexpr std::string_view kNoUserBlockLogText = "ファイルへのアクセスをブロックしました。";

class NoUserQuestion : public CScannerUserQuestion {
 public:
  // `no_user` by rule position (group - 1000); `log` may be null.
  NoUserQuestion(std::vector<NoUserChoice> no_user, CLogWriter* log)
      : no_user_(std::move(no_user)), log_(log) {}
  uint32_t AskUser(CScannerAccessCheckRequest& request, CScannerAccessChecker& checker) override;

 private:
  std::vector<NoUserChoice> no_user_;
  CLogWriter* log_;
};

// Everything the threads' judging shares; all of it must outlive the scanner threads.
struct ScanFileShared {
  CScannerAccessCheckManager* manager = nullptr;
  platform::ProcessFactSource* processes = nullptr;
  platform::DeviceMap* devices = nullptr;
  CScannerUserQuestion* question = nullptr;
  CLogWriter* log = nullptr;
};

class ScanFileProcessorFactory : public ScannerRequestProcessorFactory {
 public:
  explicit ScanFileProcessorFactory(ScanFileShared shared) : shared_(shared) {}
  std::unique_ptr<ScannerRequestProcessor> CreateProcessor() override;

 private:
  ScanFileShared shared_;
};

}  // namespace tolvan
