/*
 * Keeps the setting document in memory and in its file. A load parses into a fresh document, and a
 * change is applied to a full copy; in both cases the new document is put in place through Adopt
 * only after the file was read or written without error. Public methods take the recursive lock_
 * and may call one another under it; Commit, SaveDocument and Fail expect it held. Each failure
 * goes through Fail, which keeps the message and logs it with this file's name and the failing
 * line.
 */
#include "service/rules/rule_file_manager.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "common/workspace.h"
#include "common/workspace_file_load.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace tolvan {

namespace {

CWorkspaceAccess SettingOf(CRuleManagerBase& manager) { return manager.GetSetting(); }

std::string LoadFailed(const std::string& details) {
  return std::string(kTextSettingLoadFailed) + " : " + details;
}
std::string SaveFailed(const std::string& details) {
  return std::string(kTextSettingSaveFailed) + " : " + details;
}

}  // namespace

CRuleFileManager::CRuleFileManager(CLogWriter* log, std::string file)
    : log_(log), file_(std::move(file)) {}

CRuleFileManager::~CRuleFileManager() = default;

// An explicit file name is used as given and creates no folder; otherwise the folder is created on
// each call, and an empty result tells the caller to fail with *error.
std::string CRuleFileManager::SettingFilePath(std::string* error) const {
  if (!file_.empty()) return file_;
  std::string folder = platform::SettingFolder();
  if (platform::EnsureFolder(folder, 0755, error) != 0) return {};
  return folder + std::string(kSettingFileName);
}

std::string CRuleFileManager::GetLastError() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return last_error_;
}

// Returns -1 so callers can end with return Fail(...); with a null log the message is only kept
// for GetLastError.
int CRuleFileManager::Fail(std::string text, int line) {
  last_error_ = std::move(text);
  if (log_ != nullptr) log_->ErrorLog(last_error_, __FILE_NAME__, line);
  return -1;
}

void CRuleFileManager::Adopt(CRuleManagerBase& fresh) { SwapRuleDocuments(*this, fresh); }

// Parses into a manager of its own, so a missing or damaged file leaves the live rules as they
// were; last_error_ is cleared only once the new document is in place.
int CRuleFileManager::Load() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::string error;
  std::string path = SettingFilePath(&error);
  if (path.empty()) return Fail(LoadFailed(error), __LINE__);
  CRuleManagerBase fresh;
  FileLoadResult loaded = LoadWorkspaceFile(fresh.GetDocument(), path);
  if (loaded.failure != FileLoadFailure::kNone) {
    return Fail(LoadFailed(loaded.report), __LINE__);
  }
  Adopt(fresh);
  last_error_.clear();
  return 0;
}

// Relies on the caller (Save or Commit) holding lock_. The path is rebuilt on each save, so a save
// can be what creates the setting folder.
int CRuleFileManager::SaveDocument(CWorkspace& document) {
  std::string error;
  std::string path = SettingFilePath(&error);
  if (path.empty()) return Fail(SaveFailed(error), __LINE__);
  if (document.SaveFile(path) != 0) {
    return Fail(SaveFailed(document.GetLastError()), __LINE__);
  }
  last_error_.clear();
  return 0;
}

int CRuleFileManager::Save() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return SaveDocument(GetDocument());
}

void CRuleFileManager::SetLastUpdate() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  StampLastUpdate(GetSetting(), std::time(nullptr));
}

template <class Change>
int CRuleFileManager::Commit(Change change) {
  // The candidate copies the whole document from its root. A refusal is logged through Fail with
  // nothing saved; a failed save was already logged by SaveDocument, so -1 returns without a
  // second entry; only a saved candidate is adopted.
  CRuleManagerBase candidate;
  candidate.GetDocument().GetAccess({}).CopyFrom(GetDocument().GetAccess({}));
  std::string refusal;
  if (change(candidate, &refusal) != 0) return Fail(std::move(refusal), __LINE__);
  if (SaveDocument(candidate.GetDocument()) != 0) return -1;
  Adopt(candidate);
  return 0;
}

int CRuleFileManager::ReadSetting(const CWorkspaceAccess& target) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The handle is copied because target is const; CopyFrom fills the node it refers to.
  CWorkspaceAccess copy = target;
  copy.CopyFrom(SettingOf(*this));
  return 0;
}

int CRuleFileManager::WriteSetting(const CWorkspaceAccess& source) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // LastUpdate comes as the source has it: the editor stamps its own saves.
  return Commit([&](CRuleManagerBase& candidate, std::string*) {
    SettingOf(candidate).CopyFrom(source);
    return 0;
  });
}

int CRuleFileManager::Reload() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Load takes lock_ again, which the recursive mutex allows.
  return Load();
}

int CRuleFileManager::AddAcceptProgram(std::string_view rule_name, std::string_view program) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // An empty rule name passes index -1. lock_ is held across the FindRule lookup and the commit,
  // so the index still names the same rule when the change is applied.
  return AddAcceptProgramAt(rule_name.empty() ? -1 : FindRule(rule_name), rule_name, program);
}

int CRuleFileManager::AddAcceptProgramAt(int rule_index, std::string_view rule_name,
                                         std::string_view program) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return Commit([&](CRuleManagerBase& candidate, std::string* refusal) {
    if (AddAcceptProgramAtCore(candidate, rule_index, rule_name, program) != 0) {
      *refusal = "program not accepted: no rule named \"" + std::string(rule_name) +
                 "\" at position " + std::to_string(rule_index) + " for " + std::string(program);
      return -1;
    }
    // Stamped only after the change is accepted, so a refused answer leaves LastUpdate as it was.
    StampLastUpdate(SettingOf(candidate), std::time(nullptr));
    return 0;
  });
}

int CRuleFileManager::AddBlockProgram(std::string_view program) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return Commit([&](CRuleManagerBase& candidate, std::string*) {
    AddBlockProgramCore(candidate, program);
    StampLastUpdate(SettingOf(candidate), std::time(nullptr));
    return 0;
  });
}

int CRuleFileManager::AddExclusionProgram(std::string_view program) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return Commit([&](CRuleManagerBase& candidate, std::string*) {
    AddExclusionProgramCore(candidate, program);
    StampLastUpdate(SettingOf(candidate), std::time(nullptr));
    return 0;
  });
}

}  // namespace tolvan
