/*
 * Serves the viewer's paged reads and its delete of one log file, both under one mutex so a delete
 * never overlaps a read. Read builds a page from the records the reader yields, keeping only those
 * that parse. Delete picks the service control that LogDeleteRoute gets: the machine's log uses a
 * lazily made client of its own, and any other path uses the control last given to
 * SetServiceControl, which also turns the machine case off.
 */
#include "editor/logview/log_manager.h"

#include "editor/logview/log_delete_route.h"
#include "editor/logview/log_file_reader.h"
#include "platform/folders.h"
#include "service/log/log_record.h"
#include "tray/client/service_manager.h"

namespace tolvan::logview {

// A named file returns here with machine_log_ false, so it has no service until SetServiceControl
// names one.
CLogManager::CLogManager(std::string log_file) : log_file_(std::move(log_file)) {
  if (!log_file_.empty()) return;
  log_file_ = platform::SettingFolder() + std::string(kLogFileName);
  machine_log_ = true;
}

CLogManager::~CLogManager() = default;

void CLogManager::SetServiceControl(CServiceControl* service) {
  std::lock_guard<std::mutex> hold(lock_);
  service_ = service;
  machine_log_ = false;
}

int CLogManager::Read(std::vector<LogEntry>& list, int skip, int wanted, std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  list.clear();
  CLogFileReader reader;
  switch (reader.Open(log_file_)) {
    case CLogFileReader::OpenResult::kMissing:
      return 0;
    case CLogFileReader::OpenResult::kFailed:
      if (error != nullptr) *error = reader.error();
      return -1;
    case CLogFileReader::OpenResult::kOpened:
      break;
  }
  std::string record;
  int skipped = 0;
  while (static_cast<int>(list.size()) < wanted && reader.NextEntry(record)) {
    std::optional<LogEntry> entry = ParseLogEntry(record);
    if (!entry) continue;
    // Records that fail to parse never get this far, so skip counts whole entries only: skip 50
    // and wanted 50 keep parsed entries 51 to 100.
    if (skipped < skip) {
      ++skipped;
      continue;
    }
    list.push_back(std::move(*entry));
  }
  // Entries read before the error stay in list while -1 is returned; LogPager clears them.
  if (!reader.error().empty()) {
    if (error != nullptr) *error = reader.error();
    return -1;
  }
  return static_cast<int>(list.size());
}

int CLogManager::Delete(std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  CServiceControl* service = service_;
  bool connected_here = false;
  if (machine_log_) {
    // Its own client, listening only while it deletes: the editor's other client belongs
    // to the window, which this manager does not know.
    if (!own_service_) own_service_ = std::make_unique<CServiceManager>();
    service = own_service_.get();
    // Only a connect made here is undone below; a failed connect still hands the unconnected
    // client to the route.
    connected_here = service->Connect() == 0;
  }
  LogDeleteRoute route(log_file_, service);
  int result = route.Delete(error);
  if (connected_here) service->Disconnect();
  return result;
}

}  // namespace tolvan::logview
