/*
 * Runs the install and uninstall sequences over the injected parts. Every failing step calls Fail,
 * which throws CInstallerException, and only Install and Uninstall catch it. Install refuses a
 * machine whose service answers, then builds the rules, clears leftover units, creates the filter
 * and the service, writes the autostart entry, saves the settings and starts the service. A
 * failure flagged for roll-back is undone by the silent uninstall, which never deletes the setting
 * files.
 */
#include "editor/installer/installer.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "editor/installer/installer_exception.h"
#include "editor/installer/installer_texts.h"
#include "editor/settings/protect_rule_editor.h"
#include "editor/settings/setting_manager.h"
#include "editor/templates/template_application.h"
#include "service/log/log_record.h"
#include "service/rules/rule_file_manager.h"
#include "tray/client/service_control.h"

namespace tolvan {

CInstaller::CInstaller(InstallerParts parts) : parts_(std::move(parts)) {}

// An injected wait replaces the real sleep, so a caller can skip the pauses.
void CInstaller::Wait(int ms) {
  if (parts_.wait) {
    parts_.wait(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// The detail is noted before the throw, so it reaches the terminal ahead of the warning that
// Install or Uninstall shows.
void CInstaller::Fail(std::string_view text, bool roll_back, const std::string& detail) {
  if (!detail.empty()) parts_.prompt->Note(detail);
  throw CInstallerException(text, roll_back);
}

void CInstaller::Connect() {
  parts_.service->Connect();
  parts_.settings->SetServiceControl(parts_.service, 0);
}

int CInstaller::Install() {
  try {
    RunInstall();
    return 0;
  } catch (const CInstallerException& e) {
    parts_.prompt->ShowWarning(kTitleInstall, e.GetText());
    // The roll-back runs silent, so only this warning is shown; its own result is dropped and the
    // answer stays 1.
    if (e.IsRollBack()) Uninstall(true);
    return 1;
  }
}

int CInstaller::Uninstall(bool silent) {
  try {
    RunUninstall(silent);
    return 0;
  } catch (const CInstallerException& e) {
    if (!silent) parts_.prompt->ShowWarning(kTitleUninstall, e.GetText());
    return 1;
  }
}

void CInstaller::RunInstall() {
  Connect();
  // Any answer from the service means an installation is there; nothing has changed yet, so this
  // failure rolls nothing back.
  if (parts_.service->GetStatus() != kStatusUnreachable) Fail(kTextAlreadyInstalled, false);
  CreateDefaultRuleSet();
  // Leftover units go first; a unit that is not there counts as removed, so a fresh machine passes
  // this step.
  RemoveUnits();
  if (parts_.units->Create(InstallerUnit::kFilter) != 0) {
    Fail(kTextDriverInstallFailed, true, parts_.units->LastError());
  }
  if (parts_.units->Create(InstallerUnit::kService) != 0) {
    // The reason is kept before Delete, a later call that could replace LastError.
    std::string why = parts_.units->LastError();
    parts_.units->Delete(InstallerUnit::kFilter);
    Fail(kTextServiceInstallFailed, true, why);
  }
  if (parts_.sessions->AddTrayAutostart() != 0) {
    parts_.prompt->Note("the tray's autostart entry could not be written; trays start by hand");
  }
  if (parts_.settings->Save() != 0) Fail(kTextSettingNotSaved, true);
  if (parts_.units->Start(InstallerUnit::kService) != 0) {
    Fail(kTextServiceStartFailed, true, parts_.units->LastError());
  }
  // Each user's tray starts at the next log-on through its autostart entry: an installer
  // running as root does not start a desktop program in anybody's session.
  parts_.prompt->Note("installed; each user's tray starts at the next log-on");
}

void CInstaller::CreateDefaultRuleSet() {
  CSettingManager& settings = *parts_.settings;
  {
    // This editor lives in its own block and is gone before the editing one starts; with earlier
    // rules and a Yes, they stay untouched.
    CProtectRuleEditor earlier(settings);
    if (earlier.GetRuleList().GetChildCount() > 0 &&
        parts_.prompt->AskYesNo(kTitleInitRules, kTextReuseRules)) {
      return;
    }
  }
  CProtectRuleEditor outer(settings);  // rolled back when an exception leaves this step
  outer.BeginEdit();
  const CWorkspaceListAccess& rules = outer.GetRuleList();
  while (rules.GetChildCount() > 0) rules.RemoveItem(rules.GetChildCount() - 1);
  int count = 0;
  for (std::string_view name : kDefaultRuleSet) {
    ++count;
    // The third template, for example, shows as "[3/14] Photo Files".
    parts_.prompt->Note("[" + std::to_string(count) + "/" +
                        std::to_string(std::size(kDefaultRuleSet)) + "] " + std::string(name));
    try {
      parts_.builder->Build(settings, name);
    } catch (const CProtectRuleBuilderException& e) {
      // A cancel aborts the whole install with roll-back; any other failure skips only that
      // template, which Build has already rolled back.
      if (e.IsCancelledByUser()) Fail(kTextCancelled, true);
      parts_.prompt->Note("  skipped: " + e.GetText());
    }
  }
  outer.EndEdit();
}

void CInstaller::RemoveUnits() {
  // Both units are disabled before either is deleted, the service ahead of the filter each time.
  if (parts_.units->Disable(InstallerUnit::kService) != 0) {
    Fail(kTextServiceDeleteFailed, true, parts_.units->LastError());
  }
  if (parts_.units->Disable(InstallerUnit::kFilter) != 0) {
    Fail(kTextDriverDeleteFailed, true, parts_.units->LastError());
  }
  if (parts_.units->Delete(InstallerUnit::kService) != 0) {
    Fail(kTextServiceDeleteFailed, true, parts_.units->LastError());
  }
  if (parts_.units->Delete(InstallerUnit::kFilter) != 0) {
    Fail(kTextDriverDeleteFailed, true, parts_.units->LastError());
  }
}

void CInstaller::RunUninstall(bool silent) {
  Connect();
  int status = parts_.service->GetStatus();
  if (status == kStatusProtecting) {
    if (!silent && !parts_.prompt->AskYesNo(kTitleUninstall, kTextStopProtection)) {
      // A No ends the uninstall here; the roll-back flag does nothing, since Uninstall never rolls
      // back.
      Fail(kTextCancelled, true);
    }
    try {
      parts_.service->Stop();
    } catch (const CServiceControlException&) {
      // The unit's stop below ends it either way.
    }
    Wait(500);
  } else if (status == kStatusUnreachable && !silent) {
    parts_.prompt->Note("the service does not answer: removing what is left of an installation");
  }
  RemoveUnits();
  if (parts_.sessions->RemoveTrayAutostart() != 0) {
    parts_.prompt->Note("the tray's autostart entry could not be removed");
  }
  // The pauses give the removed units, then the asked trays, time to end before whatever still
  // runs these programs is ended.
  Wait(500);
  parts_.sessions->TellTraysToEnd();
  Wait(500);
  parts_.sessions->EndProcesses(parts_.program_folder + "TolvanTray");
  parts_.sessions->EndProcesses(parts_.program_folder + "TolvanRuleEditor");
  // Only an administrator's Yes deletes the settings and the log; the silent roll-back keeps them.
  if (!silent && parts_.prompt->AskYesNo(kTitleDeleteRules, kTextDeleteRules)) DeleteSettingFiles();
}

void CInstaller::DeleteSettingFiles() {
  for (std::string_view name : {kSettingFileName, kLogFileName}) {
    std::string path = parts_.setting_folder + std::string(name);
    // A file that is already gone counts as removed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      parts_.prompt->Note("cannot remove " + path + ": " + std::strerror(errno));
    }
  }
  // A folder that still holds other files stays, with them.
  std::string folder = parts_.setting_folder;
  // rmdir gets the path without its trailing '/'; a folder already gone is passed over without a
  // note.
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (rmdir(folder.c_str()) != 0 && errno != ENOENT) {
    parts_.prompt->Note("kept " + folder + ": it holds other files");
  }
}

}  // namespace tolvan
