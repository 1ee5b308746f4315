/*
 * Runs the judges behind the scanner thread's request interface. The factory gives each thread its
 * own ScanFileProcessor, and each one builds its own request context from the pointers that all
 * threads share. NoUserQuestion answers for the user from one per-rule choice, since no user
 * interface is connected.
 */
#include "service/scanner/scanner_scan_file_processor.h"

#include "service/scanner/access_judge.h"
#include "service/scanner/scan_event.h"

namespace tolvan {
namespace {

class ScanFileProcessor : public ScannerRequestProcessor {
 public:
  explicit ScanFileProcessor(const ScanFileShared& shared)
      : context_(shared.manager, shared.processes, shared.devices, shared.question, shared.log) {}
  void Process(const ScanRequest& request, CScannerRequestReply& reply) override {
    ScanFile(request, context_, reply);
  }

 private:
  CScannerRequestContext context_;
};

}  // namespace

uint32_t NoUserQuestion::AskUser(CScannerAccessCheckRequest& request,
                                 CScannerAccessChecker& checker) {
  // The index is unsigned, so a group below kFirstRuleGroup wraps to a huge index, fails the size
  // check and gets a default NoUserChoice.
  const uint32_t index = request.message().group_id - kFirstRuleGroup;
  const NoUserChoice choice = index < no_user_.size() ? no_user_[index] : NoUserChoice{};
  // No user interface has connected (alerts do not reach one yet): the start-up case.
  if (!choice.boot_time_protect || choice.accept_if_no_ui) return VerdictAllow;
  if (log_ != nullptr) WriteScanEvent(*log_, kLogTypeBlock, kNoUserBlockLogText, checker, request);
  return VerdictBlock;
}

std::unique_ptr<ScannerRequestProcessor> ScanFileProcessorFactory::CreateProcessor() {
  // A missing manager, process source or device map gives no processor, but a null question or log
  // is accepted.
  if (shared_.manager == nullptr || shared_.processes == nullptr || shared_.devices == nullptr) {
    return nullptr;
  }
  return std::make_unique<ScanFileProcessor>(shared_);
}

}  // namespace tolvan
