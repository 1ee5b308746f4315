// CInstaller: the install and uninstall sequences of the system, in their order, over the
// service client, the setting manager and the small interfaces of installer_ports.h.
// Each failing step throws CInstallerException; Install and Uninstall catch it, show its
// text and answer the exit code (0, or 1), and a failed install whose exception says
// "roll back" is undone by the silent uninstall.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "editor/installer/installer_ports.h"

namespace tolvan {

class CServiceControl;

// The fourteen templates of a fresh installation's rules, in order.
inline constexpr std::string_view kDefaultRuleSet[] = {
    "MyDocumentsGuard",   "Microsoft Office",  "Photo Files",       "Internet Explorer Favorites",
    "Outlook Express 5 Mailbox", "StartupService", "StartupServiceWP", "StartupActiveSetup",
    "StartupInits",       "StartupRegistry",   "StartupRegistryWP", "InjectionAppInitDll",
    "NetworkConfigHosts", "TolvanGuard",
};

struct InstallerParts {
  CServiceControl* service = nullptr;
  CSettingManager* settings = nullptr;
  InstallerServiceManager* units = nullptr;
  InstallerPrompt* prompt = nullptr;
  InstallerSessions* sessions = nullptr;
  DefaultRuleBuilder* builder = nullptr;
  std::string program_folder;  // the installed tree, trailing '/'
  std::string setting_folder;  // Setting.xml and TolvanLog.log, trailing '/'
  std::function<void(int ms)> wait;  // empty: sleep
};

class CInstaller {
 public:
  explicit CInstaller(InstallerParts parts);

  // The install sequence; 0, or 1 after a failure (shown, and rolled back when it says so).
  int Install();
  // The uninstall sequence; silent: no question, no message (the install's roll-back).
  int Uninstall(bool silent);

 private:
  void Connect();
  void CreateDefaultRuleSet();
  void RemoveUnits();
  void RunInstall();
  void RunUninstall(bool silent);
  void DeleteSettingFiles();
  void Wait(int ms);
  [[noreturn]] void Fail(std::string_view text, bool roll_back, const std::string& detail = {});

  InstallerParts parts_;
};

}  // namespace tolvan
