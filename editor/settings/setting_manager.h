// CSettingManager: the editor's one copy of the setting document. It loads the document
// from the service (GetSetting) or, when the service cannot be reached, from Setting.xml
// in the setting folder; saves it back the same way (SetSetting with a restart, or the
// file, written atomically), stamping Setting::LastUpdate; tells whether another program
// saved newer settings; and offers nested edit transactions (snapshot, commit, roll back)
// to every dialog that changes the document.
//
// Nothing is lost silently: a settings file that exists but cannot be read is reported
// (file and line) and is not replaced by a save until the user has agreed; a failed write
// is reported with the path and the system's reason and the modified flag stays set.
//
// Runs on the editor's main thread. The document has its own lock for the rule builder's
// worker; the snapshot stack and the flag are the main thread's alone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/if_ptr.h"
#include "common/workspace.h"
#include "editor/settings/setting_manager_view.h"
#include "tray/client/service_control.h"

namespace tolvan {

inline constexpr std::string_view kTitleLoadSetting = "設定の読み込み";
inline constexpr std::string_view kTitleSaveSetting = "設定の保存";
inline constexpr std::string_view kTextSettingFileUnread =
    "設定ファイルを読み込めませんでした。\r\n";
inline constexpr std::string_view kTextReplaceUnreadFile =
    "設定ファイルを読み込めなかったため、空の設定から始めています。\r\n"
    "保存すると、このファイルは置き換えられます。保存しますか？\r\n";
inline constexpr std::string_view kTextSettingFileNotWritten =
    "設定ファイルを保存できませんでした。\r\n";

class CSettingManager {
 public:
  // `setting_folder` (with a trailing '/'): where Setting.xml lives without the service;
  // empty: the setting folder of this machine. `view` (not owned) may be null.
  explicit CSettingManager(SettingManagerView* view = nullptr, std::string setting_folder = {});
  CSettingManager(const CSettingManager&) = delete;
  CSettingManager& operator=(const CSettingManager&) = delete;
  ~CSettingManager();

  // Stores the client (deleting a previously owned one), then loads. 0.
  int SetServiceControl(CServiceControl* client, int owned);
  // 0, or -1 after the error has been shown.
  int Load();
  // 0, or -1 after the error has been shown (the modified flag then stays set).
  int Save();
  // 1: the service holds settings with another LastUpdate; 0: the same, or no service;
  // -1: an error (nothing shown).
  int CheckNewerSave();

  // Pushes a snapshot; the new depth (1 for the outermost).
  int BeginTransaction();
  // Drops the newest snapshot; an outermost commit sets the modified flag. The number is
  // not compared: transactions close in the reverse order of opening.
  void CommitTransaction(int number);
  // Pops the newest snapshot and puts its Setting node back over the live one.
  void RollbackTransaction(int number);
  int GetTransactionDepth() const { return static_cast<int>(snapshots_.size()); }

  bool IsModified() const { return modified_; }

  // The reaction to "UpdateSettingBroadcast", run on the main thread after the listener
  // posted it: when CheckNewerSave answers 1, `on_newer_save` runs (the window layer
  // closes the editor). Returns the check's answer.
  int OnUpdateSettingBroadcast();
  void SetNewerSaveHandler(std::function<void()> on_newer_save) {
    on_newer_save_ = std::move(on_newer_save);
  }

  CWorkspace& GetDocument() { return document_; }
  CWorkspaceAccess GetSetting() const { return setting_; }
  // Full name of the settings file used without the service.
  std::string GetSettingFilePath() const;
  // Why the settings file could not be read at the last load ("" when it could, or was
  // missing); while set, a save to the file first asks the user.
  const std::string& GetUnreadFileReport() const { return unread_file_report_; }

 private:
  bool ServiceReachable();
  int LoadFromFile();
  int SaveToFile();
  void ShowError(std::string_view title, const std::string& text);
  void Repaint();

  SettingManagerView* view_;
  std::string setting_folder_;
  CWorkspace document_{""};
  CWorkspaceAccess setting_;
  std::vector<std::unique_ptr<CWorkspace>> snapshots_;
  CIFPtr<CServiceControl> client_;
  bool modified_ = false;
  std::string unread_file_report_;
  std::function<void()> on_newer_save_;
};

}  // namespace tolvan
