/*
 * Loads, saves and checks the setting document, either through the connected service or through
 * the settings file, and keeps a stack of Setting snapshots for nested edit transactions. Load and
 * Save decide between service and file on each call through ServiceReachable. Service failures
 * arrive as CServiceControlException and are shown under the load or save title. An existing file
 * that could not be read leaves a report that makes SaveToFile ask the view first. Load clears the
 * modified flag, a successful Save clears it, and only the outermost commit sets it.
 */
#include "editor/settings/setting_manager.h"

#include <ctime>
#include <filesystem>

#include "common/rule_manager_base.h"
#include "common/setting_layout.h"
#include "common/workspace_file_load.h"
#include "platform/folders.h"

namespace tolvan {

namespace {

// The settings folder is shared with the service, which reads it as root: nobody else
// may write into it.
constexpr unsigned kSettingFolderMode = 0755;

}  // namespace

CSettingManager::CSettingManager(SettingManagerView* view, std::string setting_folder)
    : view_(view),
      setting_folder_(platform::WithTrailingSlash(std::move(setting_folder))),
      setting_(&document_, layout::kSettingNode) {}

CSettingManager::~CSettingManager() = default;

std::string CSettingManager::GetSettingFilePath() const {
  // An empty constructor folder means the machine's setting folder, looked up on every call. A
  // given folder already ends in '/', so the file name is appended directly.
  std::string folder = setting_folder_.empty() ? platform::SettingFolder() : setting_folder_;
  return folder + std::string(layout::kSettingFileName);
}

int CSettingManager::SetServiceControl(CServiceControl* client, int owned) {
  // Load runs at once, so the document matches the new client, or the file when the client is null
  // or unreachable. The answer is 0 even when that load failed.
  client_.Attach(client, owned != 0);
  Load();
  return 0;
}

// A null client counts as unreachable, so Load, Save and CheckNewerSave fall back to the file or
// to 0.
bool CSettingManager::ServiceReachable() { return client_ && client_->IsServiceReachable() != 0; }

void CSettingManager::ShowError(std::string_view title, const std::string& text) {
  if (view_ != nullptr) view_->ShowError(title, text);
}

void CSettingManager::Repaint() {
  if (view_ != nullptr) view_->Repaint();
}

int CSettingManager::Load() {
  int result = 0;
  try {
    if (ServiceReachable()) {
      CWorkspaceAccess root = document_.GetAccess({});
      client_->GetSetting(root);
      // A document taken from the service owes nothing to the file, so an earlier unread-file
      // report must not hold up a later file save.
      unread_file_report_.clear();
    } else {
      result = LoadFromFile();
    }
  } catch (const CServiceControlException& e) {
    ShowError(kTitleLoadSetting, e.GetText());
    result = -1;
  }
  // Cleared whether the load succeeded or not.
  modified_ = false;
  Repaint();
  return result;
}

int CSettingManager::LoadFromFile() {
  std::string path = GetSettingFilePath();
  std::string error;
  // A folder that cannot be made is no reason not to start: the read below says more.
  platform::EnsureFolder(path.substr(0, path.rfind('/') + 1), kSettingFolderMode, &error);
  FileLoadResult loaded = LoadWorkspaceFile(document_, path);
  unread_file_report_.clear();
  if (loaded.failure == FileLoadFailure::kNone) return 0;
  std::error_code ignored;
  // Only an unreadable path that is confirmed missing counts as a fresh start. A file that exists,
  // or whose existence cannot be checked, is reported. Its report is kept so that a later save
  // asks first.
  if (loaded.failure == FileLoadFailure::kUnreadable && !std::filesystem::exists(path, ignored) &&
      !ignored) {
    return 0;  // a fresh machine: an empty start
  }
  unread_file_report_ = loaded.report;
  ShowError(kTitleLoadSetting, std::string(kTextSettingFileUnread) + loaded.report);
  return -1;
}

int CSettingManager::Save() {
  try {
    if (ServiceReachable()) {
      // The stamp goes into the document before SetSetting, so the service stores the same
      // LastUpdate this document keeps, which CheckNewerSave later compares.
      StampLastUpdate(setting_, std::time(nullptr));
      CWorkspaceAccess root = document_.GetAccess({});
      client_->SetSetting(root, 1);
    } else if (SaveToFile() != 0) {
      return -1;
    }
  } catch (const CServiceControlException& e) {
    ShowError(kTitleSaveSetting, e.GetText());
    return -1;
  }
  // Reached only after the service accepted the document or the file was written. Every failure
  // returns earlier and leaves the flag set.
  modified_ = false;
  Repaint();
  return 0;
}

int CSettingManager::SaveToFile() {
  std::string path = GetSettingFilePath();
  // The report is non-empty only after LoadFromFile met an existing file it could not read.
  // Without a view there is nobody to ask, so the save is refused.
  if (!unread_file_report_.empty()) {
    // The file on disk holds settings this editor never read: replace it only when told to.
    if (view_ == nullptr || !view_->ConfirmReplaceUnreadFile(std::string(kTextReplaceUnreadFile) +
                                                             unread_file_report_)) {
      return -1;
    }
  }
  StampLastUpdate(setting_, std::time(nullptr));
  std::string error;
  // This fails, for example, when part of the folder path is a regular file. The system's reason
  // then follows the text.
  if (platform::EnsureFolder(path.substr(0, path.rfind('/') + 1), kSettingFolderMode, &error) !=
      0) {
    ShowError(kTitleSaveSetting, std::string(kTextSettingFileNotWritten) + error);
    return -1;
  }
  if (document_.SaveFile(path) != 0) {
    ShowError(kTitleSaveSetting,
              std::string(kTextSettingFileNotWritten) + document_.GetLastError());
    return -1;
  }
  // The file now holds this document, so later saves no longer ask.
  unread_file_report_.clear();
  return 0;
}

int CSettingManager::CheckNewerSave() {
  try {
    if (!ServiceReachable()) return 0;
    // The service's copy goes into a separate document, so the live document and any open edits
    // stay untouched.
    CWorkspace service_copy("");
    CWorkspaceAccess root = service_copy.GetAccess({});
    client_->GetSetting(root);
    std::string theirs =
        service_copy.GetAccess(layout::kSettingNode).GetString(layout::kLastUpdateKey, "");
    // Stamps are compared as strings for equality. A service stamp earlier than ours also answers
    // 1.
    return theirs != setting_.GetString(layout::kLastUpdateKey, "") ? 1 : 0;
  } catch (...) {
    // Whatever went wrong, the editor keeps running; the caller only learns "error".
    return -1;
  }
}

int CSettingManager::OnUpdateSettingBroadcast() {
  int newer = CheckNewerSave();
  // For 0 and -1 the handler does not run.
  if (newer == 1 && on_newer_save_) on_newer_save_();
  return newer;
}

int CSettingManager::BeginTransaction() {
  // Only the Setting node is copied, which is all RollbackTransaction puts back.
  auto snapshot = std::make_unique<CWorkspace>("");
  snapshot->GetAccess(layout::kSettingNode).CopyFrom(setting_);
  snapshots_.push_back(std::move(snapshot));
  // The depth after the push serves as the transaction's number: 1 for the outermost, never 0.
  return static_cast<int>(snapshots_.size());
}

void CSettingManager::CommitTransaction(int /*number*/) {
  if (snapshots_.empty()) return;  // nothing open: a caller's slip must not count as a change
  snapshots_.pop_back();
  // Only closing the outermost transaction marks the document, since an outer roll back can still
  // undo an inner commit's changes.
  if (snapshots_.empty()) {
    modified_ = true;
    Repaint();
  }
}

void CSettingManager::RollbackTransaction(int /*number*/) {
  if (snapshots_.empty()) return;
  std::unique_ptr<CWorkspace> snapshot = std::move(snapshots_.back());
  snapshots_.pop_back();
  // The modified flag is left as it was. A roll back neither sets nor clears it.
  setting_.CopyFrom(snapshot->GetAccess(layout::kSettingNode));
}

}  // namespace tolvan
