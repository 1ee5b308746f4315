// CRuleFileManager: the one authoritative copy of the protection policy, the setting
// document stored as Setting.xml in the setting folder. It loads the file at start-up and
// at every scanner start, hands out copies, takes a new policy from the editor, and applies
// the changes that answers to alerts make, saving the file after each.
//
// Nothing is ever half done:
// - a load parses into a fresh document and replaces the rules only when the whole file
//   was read; a missing or damaged file leaves the rules as they were, and the failure
//   (file, line, the parser's message) is kept for GetLastError and written to the log;
// - a change is made on a copy, the copy is saved (temporary file, fsync, rename, fsync of
//   the folder), and only then does the copy become the setting; a failed save leaves the
//   file and the memory as they were, and says why.
//
// One recursive lock serialises every operation, file writes included. Lock order: the
// access check manager's lock, then this one.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "common/rule_manager_base.h"
#include "common/setting_layout.h"
#include "service/log/log_writer.h"
#include "service/rules/rule_updater.h"

namespace tolvan {

inline constexpr std::string_view kSettingFileName = layout::kSettingFileName;

// The event log's texts for a setting file that cannot be read or written; " : " and the
// details (the file, the line, the system's or the parser's reason) follow.
inline constexpr std::string_view kTextSettingLoadFailed = "設定ファイルの読み込みに失敗しました";
inline constexpr std::string_view kTextSettingSaveFailed = "設定ファイルの保存に失敗しました";

class CRuleFileManager : public CRuleManagerBase, public CRuleReaderWriter, public CRuleUpdater {
 public:
  // `log` (not owned; may be null) receives an "ErrorLog" entry for every failed load, save
  // and policy change. `file` empty: the setting folder's Setting.xml, the name built on
  // every use (missing folders are created then).
  explicit CRuleFileManager(CLogWriter* log = nullptr, std::string file = {});
  ~CRuleFileManager() override;

  // Reads the file into a fresh document and puts it in place. 0, or -1 (rules unchanged).
  int Load();
  // Writes the whole document to the file. 0, or -1 (file unchanged).
  int Save();
  // Setting::LastUpdate = the local time now.
  void SetLastUpdate();

  int ReadSetting(const CWorkspaceAccess& target) override;
  int WriteSetting(const CWorkspaceAccess& source) override;
  int Reload() override;

  int AddAcceptProgram(std::string_view rule_name, std::string_view program) override;
  int AddAcceptProgramAt(int rule_index, std::string_view rule_name,
                         std::string_view program) override;
  int AddBlockProgram(std::string_view program) override;
  int AddExclusionProgram(std::string_view program) override;

  // Why the last load or save failed, naming the file ("" after a success).
  std::string GetLastError() const;
  // The file's full name; empty with *error set when its folder cannot be created.
  std::string SettingFilePath(std::string* error) const;

 private:
  // Applies `change` to a copy of the document, saves the copy and puts it in place.
  // -1 when the change refuses (nothing saved) or the save fails.
  // `change`(candidate, &refusal) returns 0, or -1 with the reason in refusal.
  template <class Change>
  int Commit(Change change);
  // Keeps `text` for GetLastError, writes it to the log as an error, returns -1.
  int Fail(std::string text, int line);
  void Adopt(CRuleManagerBase& fresh);  // the fresh document becomes the setting
  int SaveDocument(CWorkspace& document);

  mutable std::recursive_mutex lock_;
  CLogWriter* log_;
  std::string file_;
  std::string last_error_;  // GUARDED_BY(lock_)
};

}  // namespace tolvan
